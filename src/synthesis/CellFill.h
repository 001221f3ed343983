// The inner loop of cosine interpolation: one cell filled from precomputed
// weights, shared by Interpolate (weights per call) and Generate (per octave).
#pragma once

#include <cstddef>
#include <cstring>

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

// Two doubles handled by one instruction where the compiler offers vector
// types. Each lane is an ordinary IEEE operation, so the results are those
// of the scalar code bit for bit; elsewhere the scalar code runs.
#if defined(__GNUC__) || defined(__clang__)
#define MARKVIDD_DOUBLE_PAIRS 1
typedef double DoublePair __attribute__((vector_size(2 * sizeof(double))));
inline DoublePair LoadPair(const double* p) {
  DoublePair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StorePair(double* p, DoublePair v) { std::memcpy(p, &v, sizeof v); }
#endif

// out[c] = complement[c] * left + weight[c] * right for c = 0 ... width - 1.
inline void BlendRow(double* out, int width, const double* complement, const double* weight,
                     double left, double right) {
  int c = 0;
#ifdef MARKVIDD_DOUBLE_PAIRS
  const DoublePair lefts = {left, left};
  const DoublePair rights = {right, right};
  for (; c + 2 <= width; c += 2) {
    StorePair(out + c, LoadPair(complement + c) * lefts + LoadPair(weight + c) * rights);
  }
#endif
  for (; c < width; ++c) out[c] = complement[c] * left + weight[c] * right;
}

// Writes the cell: for each row r, left and right are blended from the
// corner columns with the row's weight, then each column c gets
// complement[c] * left + weight[c] * right. data is the grid's first value,
// pitch its number of columns; the spans must have come from SpanOf for this
// grid, so nothing here is checked.
//
// The corners must be read again for every row, because the rows above may
// have rewritten them. Which rows can do so follows from the spans: the top
// corner row is the first or second written row (round(y1) - trunc(y1) is 0
// or 1), and the bottom corner row is the last written row or the one after
// it, so the bottom corners are written at most by the last row, after their
// last use. The top corners therefore change only once, when their row is
// written, and are read again just then; the result is the same as reading
// all four for every row.
inline void FillCell(double* data, std::ptrdiff_t pitch, const CellSpan& columns,
                     const CellSpan& rows, const double* columnWeight,
                     const double* columnComplement, const double* rowWeight,
                     const double* rowComplement) {
  const double* topLeft = data + rows.cornerLo * pitch + columns.cornerLo;
  const double* topRight = data + rows.cornerLo * pitch + columns.cornerHi;
  const double bottomLeft = data[rows.cornerHi * pitch + columns.cornerLo];
  const double bottomRight = data[rows.cornerHi * pitch + columns.cornerHi];
  double* out = data + rows.first * pitch + columns.first;
  const int width = columns.count;
  const int throughCornerRow = rows.cornerLo - rows.first + 1;
  double left0 = *topLeft;
  double right0 = *topRight;
  for (int r = 0; r < rows.count; ++r, out += pitch) {
    if (r == throughCornerRow) {
      left0 = *topLeft;
      right0 = *topRight;
    }
    BlendRow(out, width, columnComplement, columnWeight,
             rowComplement[r] * left0 + rowWeight[r] * bottomLeft,
             rowComplement[r] * right0 + rowWeight[r] * bottomRight);
  }
}
