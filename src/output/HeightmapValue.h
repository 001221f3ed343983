// HeightmapValue: how a height becomes a 16-bit heightmap value, in the
// heightmap PNG, the R16 file and the web page's download alike.
#pragma once

#include <cstdint>

// Heights that map onto the ends of the 16-bit gray range.
constexpr double kHeightmapLow = -1020;
constexpr double kHeightmapHigh = 1020;

// kHeightmapLow ... kHeightmapHigh mapped linearly onto 0 ... 65535 and
// rounded to nearest, ties to even; heights outside the range are clamped.
// Throws std::domain_error for a height that is not a number.
std::uint16_t HeightmapValue(double height);
