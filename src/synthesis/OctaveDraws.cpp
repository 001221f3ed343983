// The number of lattice draws of the octaves.
#include "OctaveDraws.h"

#include <stdexcept>

#include "Generate.h"

std::uint64_t OctaveDraws(int octaves) {
  if (octaves < 0 || octaves > kMaxOctaves) throw std::invalid_argument("octave count out of range");
  std::uint64_t draws = 0;
  for (int k = 0; k < octaves; ++k) {
    const std::uint64_t points = (std::uint64_t{1} << (k + 2)) + 1;
    draws += points * points;
  }
  return draws;
}
