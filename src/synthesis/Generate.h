// Generate: adds an eight-octave value-noise landscape to a height grid.
#pragma once

#include "Grid.h"
#include "Interpolate.h"
#include "RandomSource.h"
#include "Status.h"

// Reseeds Random with secondsSinceMidnight and adds eight octaves of value
// noise to Heights (every cell gains a value in [-1020, 1020]), reporting
// "Generar..." and the percentages 6% ... 50% through PutText. The drawing
// area is Heights' size. The same seed gives the same heights bit for bit on
// every compiler, platform and optimisation level. Heights must be at least
// 513 x 513: a smaller grid is rejected with std::invalid_argument, naming its
// size and the minimum, before anything is drawn, written or reported.
void Generate(Grid& Heights, InterpolationState& state, RandomSource& Random,
              float secondsSinceMidnight, const StatusSink& PutText);
