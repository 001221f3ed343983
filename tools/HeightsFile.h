// The raw height file of the render tool: every cell as a little-endian
// IEEE-754 double, row by row from the top, left to right, no header.
#pragma once

#include <cstdio>

#include "Grid.h"

// Throws std::runtime_error when the stream fails.
void WriteHeightsRaw(std::FILE* file, const Grid& Heights);
