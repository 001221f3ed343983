// Reading the landscape a file names, for the window.
#include "OpenLandscape.h"

#include <optional>

#include "LandscapeMetadata.h"

LandscapeToShow LandscapeToShowFrom(const std::string& path) {
  const RecordedLandscape saved = ReadLandscape(path);  // MetadataError is a runtime_error
  if (const std::optional<std::string> why = WhyNotInTheWindow(saved)) {
    throw std::runtime_error(path + ": the landscape " + *why +
                             " (markvidd-render --like renders it as a file)");
  }
  return {saved.Request.Seed, saved.Request.ClickY};
}
