// LandscapeLink: a landscape named in a web address's fragment
// ("seed=45296.5&y=300") and in the file name of its downloaded picture, in
// the one text form of seeds and click heights (NumberText).
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct LandscapeName {
  float Seed = 0;
  float ClickY = 0;
};

// "seed=45296.5&y=300" for seed 45296.5 and click height 300.
std::string LandscapeFragment(float seed, float clickY);

// Why a fragment names no landscape. Empty: there is no fragment at all
// ("" or "#"), which is no fault.
enum class LinkError {
  None,
  Empty,
  NoSeed,
  NoClickY,
  NoSeedNorClickY,
  SeedNotANumber,
  ClickYNotANumber,
  SeedRepeated,
  ClickYRepeated
};

// Reads a fragment with or without its leading '#': "&"-separated key=value
// pairs in any order, of which seed and y are required and others ignored.
// Nothing when either is missing, repeated or not a number ParseNumber
// accepts; then *error (when given) says which, the first fault found from
// the left (a missing key is found last).
std::optional<LandscapeName> ParseLandscapeFragment(std::string_view fragment,
                                                    LinkError* error = nullptr);

// "markvidd-45296.5-300": the stem every file of a landscape is named from,
// by the window's save and the page's download alike. A save that finds the
// name taken puts "-2", "-3", ... after the stem.
std::string LandscapeFileStem(float seed, float clickY);
// What follows the stem in the picture's name and in its heightmap's.
inline constexpr std::string_view kPictureEnding = ".png";
inline constexpr std::string_view kHeightmapEnding = "-height.png";

// "markvidd-45296.5-300.png": the name the picture of a landscape is saved as.
std::string PictureFileName(float seed, float clickY);
// "markvidd-45296.5-300-height.png": the name of its 16-bit heightmap.
std::string HeightmapFileName(float seed, float clickY);
