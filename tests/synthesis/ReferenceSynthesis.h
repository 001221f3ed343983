// A plain, step-by-step version of the cosine interpolation and the octave
// loop, kept as the yardstick that the fast versions must match bit for bit.
#pragma once

#include <string>
#include <vector>

#include "Grid.h"
#include "RandomSource.h"

struct ReferenceState {
  double PiValue = 0;
  bool CosReady = false;
  std::vector<double> CosTable;  // entry i - CosLow holds cos(i / 1000)
  long long CosLow = 0;
  long long Calls = 0;   // Interpolate calls
  long long Writes = 0;  // cell writes
};

// Every index is rounded with std::nearbyint and every access is checked.
void ReferenceInterpolate(ReferenceState& state, Grid& Arr, double x1, double x2, double y1,
                          double y2);

// The octave loop as written, each status text appended to texts.
void ReferenceGenerate(Grid& Heights, ReferenceState& state, RandomSource& Random,
                       float secondsSinceMidnight, std::vector<std::string>& texts,
                       int octaves = 8);
