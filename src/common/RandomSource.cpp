// Reseeding of the random source from a time of day.
#include "RandomSource.h"

#include <cstring>

void RandomSource::Reseed(float secondsSinceMidnight) {
  // The float's bit pattern; memcpy rather than std::bit_cast, which the
  // C++ library of the web build (Emscripten's libc++) does not have.
  static_assert(sizeof(float) == sizeof(std::uint32_t));
  std::uint32_t pattern = 0;
  std::memcpy(&pattern, &secondsSinceMidnight, sizeof pattern);
  rng_ = Engine(pattern);
  draws_ = 0;
}
