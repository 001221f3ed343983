// Cosine interpolation of one lattice cell, with its cached pi and cosine table.
#pragma once

#include <vector>

#include "Grid.h"

// The interpolation state the window keeps for the program's whole life:
// pi, computed once, and the table of cos(i / 1000) for i = -3142 ... 3142,
// built on the first Interpolate call.
struct InterpolationState {
  double PiValue = 0;
  bool CosReady = false;
  std::vector<double> CosTable;  // entry i + 3142 holds cos(i / 1000)
};

double PI(InterpolationState& state);
