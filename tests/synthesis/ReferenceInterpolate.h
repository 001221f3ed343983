// A plain, step-by-step version of the cosine interpolation, with its own
// correctly rounded cosine table (MPFR), kept as the yardstick that the
// shipped Interpolate must match bit for bit.
#pragma once

#include <vector>

#include "Grid.h"

struct ReferenceState {
  double PiValue = 0;
  bool CosReady = false;
  std::vector<double> CosTable;  // entry i - CosLow holds cos(i / 1000)
  long long CosLow = 0;
};

// Every index is rounded with std::nearbyint and every access is checked.
void ReferenceInterpolate(ReferenceState& state, Grid& Arr, double x1, double x2, double y1,
                          double y2);
