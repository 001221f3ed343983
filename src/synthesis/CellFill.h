// The inner loop of cosine interpolation: one cell filled from precomputed
// weights, shared by Interpolate (weights per call) and Generate (per octave).
#pragma once

#include <cstddef>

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

// Writes the cell: for each row r, left and right are blended from the
// corner columns with the row's weight, then each column c gets
// complement[c] * left + weight[c] * right. data is the grid's first value,
// pitch its number of columns; the spans must have come from SpanOf for this
// grid, so nothing here is checked.
inline void FillCell(double* data, std::ptrdiff_t pitch, const CellSpan& columns,
                     const CellSpan& rows, const double* columnWeight,
                     const double* columnComplement, const double* rowWeight,
                     const double* rowComplement) {
  const double* topLeft = data + rows.cornerLo * pitch + columns.cornerLo;
  const double* topRight = data + rows.cornerLo * pitch + columns.cornerHi;
  const double* bottomLeft = data + rows.cornerHi * pitch + columns.cornerLo;
  const double* bottomRight = data + rows.cornerHi * pitch + columns.cornerHi;
  double* out = data + rows.first * pitch + columns.first;
  const int width = columns.count;
  for (int r = 0; r < rows.count; ++r, out += pitch) {
    // Corners are read again for every row: the rows above may have
    // rewritten them.
    const double left = rowComplement[r] * *topLeft + rowWeight[r] * *bottomLeft;
    const double right = rowComplement[r] * *topRight + rowWeight[r] * *bottomRight;
    for (int c = 0; c < width; ++c) {
      out[c] = columnComplement[c] * left + columnWeight[c] * right;
    }
  }
}
