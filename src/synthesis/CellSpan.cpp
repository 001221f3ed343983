// Cell sides and their cosine weights, computed once for a whole side.
#include "CellSpan.h"

#include <stdexcept>
#include <string>

#include "Rounding.h"

namespace {

std::string SideText(double start, double end) {
  return std::to_string(start) + " ... " + std::to_string(end);
}

}  // namespace

CellSpan SpanOf(double start, double end, int size) {
  if (!(end - start >= 1)) {
    throw std::invalid_argument("cell side " + SideText(start, end) +
                                " is shorter than one unit");
  }
  const std::int64_t first = Trunc(start);
  const std::int64_t last = Trunc(end);
  const std::int64_t cornerLo = Round(start);
  const std::int64_t cornerHi = Round(end);
  // first <= cornerLo and last <= cornerHi for the non-negative values
  // that pass, so these two tests cover all four indices.
  if (first < 0 || cornerLo < 0 || cornerHi >= size || last >= size) {
    throw std::out_of_range("cell side " + SideText(start, end) + " leaves the grid of " +
                            std::to_string(size));
  }
  return {static_cast<int>(first), static_cast<int>(last - first + 1),
          static_cast<int>(cornerLo), static_cast<int>(cornerHi)};
}

void SpanWeights(InterpolationState& state, double start, double end, const CellSpan& span,
                 double* weight, double* complement) {
  const double* cosine = state.CosTable.data() + kCosIndexLimit;
  const double length = end - start;
  const double scale = PI(state) * 1000;
  for (int k = 0; k < span.count; ++k) {
    const double p = static_cast<double>(span.first + k);
    const double index = RoundHalfEven(scale * (p - start) / length);
    // Cannot fail for a side of at least one unit; checked because a wrong
    // index would read outside the table.
    if (!(index >= -kCosIndexLimit && index <= kCosIndexLimit)) {
      throw std::out_of_range("cosine table index " + std::to_string(index));
    }
    weight[k] = (1 - cosine[static_cast<int>(index)]) / 2;
    complement[k] = 1 - weight[k];
  }
}
