// The heightmap's mapping of heights onto 16-bit values.
#include "HeightmapValue.h"

#include <cmath>
#include <stdexcept>

#include "Rounding.h"

namespace {
constexpr double kGrayMax = 65535;
}  // namespace

std::uint16_t HeightmapValue(double height) {
  if (std::isnan(height)) throw std::domain_error("height is not a number");
  double h = height;
  if (h > kHeightmapHigh) h = kHeightmapHigh;
  if (h < kHeightmapLow) h = kHeightmapLow;
  return static_cast<std::uint16_t>(
      RoundHalfEven((h - kHeightmapLow) / (kHeightmapHigh - kHeightmapLow) * kGrayMax));
}
