// Reseeding of the random source from a time of day.
#include "RandomSource.h"

#include <bit>

void RandomSource::Reseed(float secondsSinceMidnight) {
  rng_ = pcg32(std::bit_cast<std::uint32_t>(secondsSinceMidnight));
  draws_ = 0;
}
