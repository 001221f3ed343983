// Cosine interpolation of one lattice cell, with its cached pi and cosine table.
#pragma once

#include <vector>

#include "Grid.h"

// The cosine table's indices run from -kCosIndexLimit to kCosIndexLimit:
// pi * 1000 rounded, one half-turn on each side of zero in thousandths of a
// radian.
constexpr int kCosIndexLimit = 3142;

// The interpolation state the window keeps for the program's whole life:
// pi, computed once, and the table of cos(i / 1000) for i = -3142 ... 3142,
// built on the first Interpolate call. The table's values are rounded
// correctly, so they are the same on every platform.
struct InterpolationState {
  double PiValue = 0;
  bool CosReady = false;
  std::vector<double> CosTable;  // entry i + kCosIndexLimit holds cos(i / 1000)
};

// pi, computed as 4 * arctan(1) on the first call and cached in PiValue.
double PI(InterpolationState& state);

// Fills one cell of Arr by cosine interpolation between the values at its
// corners (round(x1), round(y1)) ... (round(x2), round(y2)). It writes the
// columns trunc(x1) ... trunc(x2) and rows trunc(y1) ... trunc(y2), row by
// row from the top, and reads the corners again for every row, so a corner
// that an earlier row of the same call rewrote is used as rewritten. A
// point before the cell start gets the weight of its mirror image inside.
// The first call of the program's life builds the cosine table.
// Needs x2 - x1 >= 1 and y2 - y1 >= 1 (else std::invalid_argument) and every
// index inside Arr (else std::out_of_range); both are checked once per call,
// before anything is written.
void Interpolate(InterpolationState& state, Grid& Arr, double x1, double x2, double y1,
                 double y2);

// Builds the cosine table if this is the first use; later calls do nothing.
void PrepareCosTable(InterpolationState& state);
