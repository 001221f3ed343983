// FileMetadata: the text fields a writer puts into a PNG or an EXR (see
// LandscapeMetadata.h for what they hold).
#pragma once

#include <string>

struct FileMetadata {
  std::string Software;     // "Markvidd 1.0.0"
  std::string Description;  // the command that renders the file again
  std::string Landscape;    // the JSON of the settings
};

// The fields' names: PNG text keywords, EXR string attributes (EXR's own
// standard attribute for a description is "comments").
inline constexpr const char* kSoftwareField = "Software";
inline constexpr const char* kDescriptionField = "Description";
inline constexpr const char* kLandscapeField = "Markvidd";
inline constexpr const char* kExrSoftwareField = "software";
inline constexpr const char* kExrDescriptionField = "comments";
