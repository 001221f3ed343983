// OpenEXR output of the render tool: the heights as computed, rounded to
// single precision, in one 32-bit float channel "Y", scanlines from the top,
// uncompressed. The same heights give the same bytes on any number of
// threads.
#pragma once

#include <cstdio>

#include "Grid.h"

// Writes Heights through OpenEXR into `file`, which must allow seeking (the
// line offsets are filled in at the end). Throws std::runtime_error when
// OpenEXR or the stream fails.
void WriteHeightsExr(std::FILE* file, const Grid& Heights);
