// Generate: adds a value-noise landscape of several octaves to a height grid.
#pragma once

#include "Grid.h"
#include "Interpolate.h"
#include "RandomSource.h"
#include "Status.h"

// The window's landscape has eight octaves; the render tool offers 1 ... 11.
constexpr int kOctaves = 8;
constexpr int kMaxOctaves = 11;

// The smallest side, in either direction, on which the finest of `octaves`
// octaves still has cells at least one pixel wide: 2^(octaves + 1) + 1
// (513 for eight).
int MinimumDrawingSize(int octaves);

// Throws std::invalid_argument, in one line naming the size and the minimum,
// for a grid smaller than MinimumDrawingSize(octaves) in either direction, or
// for an octave count outside 1 ... kMaxOctaves.
void CheckDrawingArea(const Grid& Heights, int octaves = kOctaves);

// Reseeds Random with secondsSinceMidnight and adds `octaves` octaves of
// value noise to Heights: octave k has 2^(k + 2) cells a side and values in
// [-2^(9 - k), 2^(9 - k)), so every cell gains a value in [-1020, 1020] for
// eight octaves and within (-1024, 1024) for any count. It reports
// "Generar..." and then (k + 1) / octaves / 2 as percentages through PutText
// (6% ... 50% for eight). The drawing area is Heights' size. The same seed and
// octave count give the same heights bit for bit on every compiler, platform,
// optimisation level and thread count. A grid that CheckDrawingArea refuses
// is refused before anything is drawn, written or reported.
void Generate(Grid& Heights, InterpolationState& state, RandomSource& Random,
              float secondsSinceMidnight, const StatusSink& PutText, int octaves = kOctaves);
