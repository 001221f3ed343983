// SaveLandscape: the window's S key. Writes the landscape on the screen into
// the user's pictures folder as the render tool writes it, never over an
// existing file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// XDG_PICTURES_DIR as a user-dirs.dirs file sets it ("$HOME/Bilder" or an
// absolute path in double quotes; the last such line counts), or nothing
// when the file does not set it in a form that names a folder.
std::optional<std::filesystem::path> PicturesDirFrom(std::string_view userDirs,
                                                     const std::filesystem::path& home);

// The user's pictures folder: XDG_PICTURES_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/ without it), else ~/Pictures.
// Throws std::runtime_error when there is no home folder to start from.
std::filesystem::path PicturesFolder();

struct SavedLandscape {
  std::string Name;                // the picture's file name
  std::vector<std::string> Paths;  // the picture, then its heightmap
};

// Makes the signals that would end the program remove an unfinished save's
// temporary files first, as the render tool does. SIGINT and SIGTERM keep a
// handler or an ignore they already have (the window's, which closes it once
// the save in progress is done); the others get the cleanup. Call it once the
// window is open.
void RemoveUnfinishedSavesOnSignals();

// Writes markvidd-<seed>-<clicky>.png (the render tool's PNG of that seed
// and click) and markvidd-<seed>-<clicky>-height.png (its 16-bit heightmap)
// into picturesFolder/Markvidd, made if missing (each folder it makes is on
// disk in its parent before any file goes into it). When either name is taken,
// both get the first free suffix -2, -3, ... so the pair stays together.
// Throws (std::runtime_error, naming what failed) when they cannot be written.
SavedLandscape SaveLandscape(float seed, float ClickY,
                             const std::filesystem::path& picturesFolder);
