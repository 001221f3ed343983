// OpenLandscape: a saved landscape given to the window (markvidd --open FILE,
// or a file dropped onto the window), read from the metadata its file
// carries.
#pragma once

#include <stdexcept>
#include <string>

struct LandscapeToShow {
  float Seed = 0;
  float ClickY = 0;
};

// The seed and click of the landscape saved in `path` (a PNG or EXR of
// markvidd, or its JSON), when the window can show it as it was made.
// Otherwise std::runtime_error with one line that names the file and says
// why: it holds no landscape of ours, or one the window does not show (its
// size, octaves, relief or colors), which markvidd-render --like renders.
LandscapeToShow LandscapeToShowFrom(const std::string& path);
