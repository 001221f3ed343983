// Mix: blends two colors channel by channel.
//
// Defined here rather than in a source file so that the coloring pass, which
// calls it once per pixel, can inline it.
#pragma once

#include <cmath>
#include <stdexcept>

#include "PackedColor.h"
#include "Rounding.h"

// Weight 0 gives C1, weight 1 gives C2; pp is clamped to [0, 1] (first to at
// most 1, then to at least 0). Every channel is blended in double precision and
// rounded to the nearest integer with ties to even, so Mix(0x00FF00, 0xFFFFFF,
// 0.5) is 0x80FF80. Bits 24-31 of the inputs are ignored, those of the result
// are 0. A weight that is not a number is an error (std::domain_error): it has
// no blend, and its channels could not be converted to integers.
inline PackedColor Mix(PackedColor C1, PackedColor C2, double pp) {
  // Each channel's unit is its mask divided by 255; all three quotients are
  // exact powers of two, so dividing by them only moves the channel down.
  constexpr double kRedUnit = 255.0 / 255.0;
  constexpr double kGreenUnit = 65280.0 / 255.0;
  constexpr double kBlueUnit = 16711680.0 / 255.0;

  double p = pp;
  if (p > 1) p = 1;
  if (p < 0) p = 0;
  if (std::isnan(p)) throw std::domain_error("Mix: the weight is not a number");
  const double q = 1 - p;

  // A blend of two bytes with a weight in [0, 1] stays within 0 ... 255, so the
  // conversions below cannot overflow.
  const double r = RoundHalfEven((C1 & 0xFF) / kRedUnit * q + (C2 & 0xFF) / kRedUnit * p);
  const double g = RoundHalfEven((C1 & 0xFF00) / kGreenUnit * q + (C2 & 0xFF00) / kGreenUnit * p);
  const double b =
      RoundHalfEven((C1 & 0xFF0000) / kBlueUnit * q + (C2 & 0xFF0000) / kBlueUnit * p);
  return static_cast<PackedColor>(static_cast<int>(r)) +
         256 * static_cast<PackedColor>(static_cast<int>(g)) +
         65536 * static_cast<PackedColor>(static_cast<int>(b));
}
