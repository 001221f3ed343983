// One side of a lattice cell: which indices it writes, where its corners lie,
// and the cosine weights of its written indices.
#pragma once

#include "Interpolate.h"

// One side of a cell from start to end: it writes the indices first ...
// first + count - 1 (the truncated ends) and reads its corners at cornerLo
// and cornerHi (the rounded ends).
struct CellSpan {
  int first;
  int count;
  int cornerLo;
  int cornerHi;
};

// The side start ... end of a cell in an extent of `size` indices. A side
// shorter than one unit is std::invalid_argument, any index outside
// 0 ... size - 1 std::out_of_range. With both ruled out, every cosine table
// index the side needs lies inside the table.
CellSpan SpanOf(double start, double end, int size);

// For the written positions p = span.first + k: weight[k] = (1 -
// CosTable(round((PI() * 1000) * (p - start) / (end - start)))) / 2, evaluated
// in that order, and complement[k] = 1 - weight[k]. The table must be built.
void SpanWeights(InterpolationState& state, double start, double end, const CellSpan& span,
                 double* weight, double* complement);
