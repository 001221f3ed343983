// Where a saved landscape goes and under which names.
#include "SaveLandscape.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "LandscapeFiles.h"
#include "LandscapeLink.h"
#include "PendingFile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveFolder = "Markvidd";
constexpr int kMaxSuffix = 10000;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

fs::path HomeFolder() {
  std::string home = Environment("HOME");
  if (home.empty()) {
    // As the shell would: the account's home folder.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
      home = found->pw_dir;
    }
  }
  if (home.empty()) throw std::runtime_error("no home folder (HOME is not set)");
  return home;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (file) text << file.rdbuf();
  return text.str();
}

}  // namespace

std::optional<fs::path> PicturesDirFrom(std::string_view userDirs, const fs::path& home) {
  constexpr std::string_view kKey = "XDG_PICTURES_DIR";
  constexpr std::string_view kHome = "$HOME";
  std::optional<fs::path> found;
  std::size_t start = 0;
  while (start <= userDirs.size()) {
    std::size_t end = userDirs.find('\n', start);
    if (end == std::string_view::npos) end = userDirs.size();
    std::string_view line = userDirs.substr(start, end - start);
    start = end + 1;

    const auto skipBlanks = [&line] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipBlanks();
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    skipBlanks();
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);

    bool relative = false;
    if (line.starts_with(kHome) &&
        (line.size() == kHome.size() || line[kHome.size()] == '/' || line[kHome.size()] == '"')) {
      relative = true;
      line.remove_prefix(kHome.size());
    } else if (!line.starts_with('/')) {
      continue;
    }
    // Up to the closing quote; a backslash keeps the next character as it is.
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    if (!closed) continue;
    if (relative) {
      while (value.starts_with('/')) value.erase(0, 1);
      found = value.empty() ? home : home / value;
    } else {
      found = fs::path(value);
    }
  }
  return found;
}

fs::path PicturesFolder() {
  const fs::path home = HomeFolder();
  // The base folder must be absolute; a relative one is ignored.
  fs::path config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || !config.is_absolute()) config = home / ".config";
  if (auto dir = PicturesDirFrom(ReadFile(config / "user-dirs.dirs"), home)) return *dir;
  return home / "Pictures";
}

SavedLandscape SaveLandscape(float seed, float ClickY, const fs::path& picturesFolder) {
  const fs::path folder = picturesFolder / kSaveFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw std::runtime_error("cannot make " + folder.string() + ": " + error.message());

  const std::string base = LandscapeFileStem(seed, ClickY);
  for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
    const std::string stem = suffix == 1 ? base : base + "-" + std::to_string(suffix);
    const fs::path picture = folder / (stem + std::string(kPictureEnding));
    const fs::path heightmap = folder / (stem + std::string(kHeightmapEnding));
    LandscapeRequest request;
    request.Seed = seed;
    request.ClickY = ClickY;
    LandscapeOutputs outputs;
    outputs.Png = picture.string();
    outputs.HeightmapPng = heightmap.string();
    try {
      // Each file goes in place only while its name is free; a taken name
      // leaves nothing of the pair behind, and the next suffix is tried.
      WriteLandscapeFiles(request, outputs, [](const std::string&) {}, ExistingFile::Keep);
    } catch (const NameTakenError&) {
      continue;
    }
    return {picture.filename().string(), {picture.string(), heightmap.string()}};
  }
  throw std::runtime_error("no free name for " + base + std::string(kPictureEnding) + " in " + folder.string());
}
