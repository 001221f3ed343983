// Requests of the output library for tests that make landscape files (the
// tests link markvidd_output).
#pragma once

#include "LandscapeFiles.h"

// A request for the landscape of this size, seed and click, drawn as the window draws it.
inline LandscapeRequest RequestOf(int width, int height, float seed, float clickY) {
  LandscapeRequest request;
  request.Width = width;
  request.Height = height;
  request.Seed = seed;
  request.ClickY = clickY;
  return request;
}
