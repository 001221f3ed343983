// PI, the cosine table and Interpolate.
#include "Interpolate.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "CellSpan.h"
#include "Cosine.h"
#include "Rounding.h"

double PI(InterpolationState& state) {
  if (state.PiValue == 0) state.PiValue = 4 * std::atan(1.0);
  return state.PiValue;
}

void PrepareCosTable(InterpolationState& state) {
  if (state.CosReady) return;
  state.CosReady = true;
  const std::int64_t lo = Round(-PI(state) * 1000);
  const std::int64_t hi = Round(PI(state) * 1000);
  if (lo != -kCosIndexLimit || hi != kCosIndexLimit) {
    throw std::logic_error("cosine table bounds " + std::to_string(lo) + " ... " +
                           std::to_string(hi));
  }
  state.CosTable.assign(static_cast<std::size_t>(hi - lo + 1), 0.0);
  // The bounds come out as -kCosIndexLimit ... kCosIndexLimit, where the
  // readers expect entry 0. Cosine is even, bit for bit as well, so each
  // value is computed once for both signs.
  double* zero = state.CosTable.data() - lo;
  Cosines(zero, static_cast<int>(hi + 1));
  for (std::int64_t i = 1; i <= hi; ++i) zero[-i] = zero[i];
}

void Interpolate(InterpolationState& state, Grid& Arr, double x1, double x2, double y1,
                 double y2) {
  PrepareCosTable(state);
  const CellSpan columns = SpanOf(x1, x2, Arr.Columns());
  const CellSpan rows = SpanOf(y1, y2, Arr.Rows());
  std::vector<double> weights(2 * static_cast<std::size_t>(columns.count + rows.count));
  double* columnWeight = weights.data();
  double* columnComplement = columnWeight + columns.count;
  double* rowWeight = columnComplement + columns.count;
  double* rowComplement = rowWeight + rows.count;
  SpanWeights(state, x1, x2, columns, columnWeight, columnComplement);
  SpanWeights(state, y1, y2, rows, rowWeight, rowComplement);
  // SpanOf has checked every index, so the rows are read unchecked.
  const double* top = Arr.Row(rows.cornerLo);
  const double* bottom = Arr.Row(rows.cornerHi);
  for (int r = 0; r < rows.count; ++r) {
    // Corners are read again for every row: the rows above may have
    // rewritten them.
    const double left =
        rowComplement[r] * top[columns.cornerLo] + rowWeight[r] * bottom[columns.cornerLo];
    const double right =
        rowComplement[r] * top[columns.cornerHi] + rowWeight[r] * bottom[columns.cornerHi];
    double* out = Arr.Row(rows.first + r) + columns.first;
    for (int c = 0; c < columns.count; ++c) {
      out[c] = columnComplement[c] * left + columnWeight[c] * right;
    }
  }
}
