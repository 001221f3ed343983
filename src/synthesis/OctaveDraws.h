// OctaveDraws: how far Generate moves the random source, so that what is
// drawn after the heights can be drawn from the same place whatever the
// octave count.
#pragma once

#include <cstdint>

// The draws Generate takes for `octaves` octaves (0 ... kMaxOctaves): one for
// every lattice point, (2^(k + 2) + 1)^2 in octave k. Eight octaves take
// 351 568.
std::uint64_t OctaveDraws(int octaves);
