// The octave's final values, a row at a time.
#include "OctaveFill.h"

#include <algorithm>
#include <cstring>

// Two doubles handled by one instruction where the compiler offers vector
// types. Each lane is an ordinary IEEE operation, so the results are those
// of the scalar code bit for bit; elsewhere the scalar code runs.
#if defined(__GNUC__) || defined(__clang__)
#define MARKVIDD_DOUBLE_PAIRS 1
#endif

namespace {

#ifdef MARKVIDD_DOUBLE_PAIRS
typedef double DoublePair __attribute__((vector_size(2 * sizeof(double))));
inline DoublePair LoadPair(const double* p) {
  DoublePair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StorePair(double* p, DoublePair v) { std::memcpy(p, &v, sizeof v); }
inline DoublePair Both(double v) { return DoublePair{v, v}; }
#endif

// blend[k] = complement * a[k] + weight * b[k] for k = 0 ... count - 1.
void Blend(double* __restrict blend, const double* __restrict a, const double* __restrict b,
           double complement, double weight, int count) {
  int k = 0;
#ifdef MARKVIDD_DOUBLE_PAIRS
  for (; k + 2 <= count; k += 2) {
    StorePair(blend + k, Both(complement) * LoadPair(a + k) + Both(weight) * LoadPair(b + k));
  }
#endif
  for (; k < count; ++k) blend[k] = complement * a[k] + weight * b[k];
}

// out[c] = complement[c] * left + weight[c] * right for c = 0 ... count - 1.
inline void CellRow(double* __restrict out, const double* __restrict complement,
                    const double* __restrict weight, double left, double right, int count) {
  int c = 0;
#ifdef MARKVIDD_DOUBLE_PAIRS
  for (; c + 2 <= count; c += 2) {
    StorePair(out + c, LoadPair(complement + c) * Both(left) + LoadPair(weight + c) * Both(right));
  }
#endif
  for (; c < count; ++c) out[c] = complement[c] * left + weight[c] * right;
}

// heights[c] = (complement[c] * left + weight[c] * right) + heights[c].
inline void AddCellRow(double* __restrict heights, const double* __restrict complement,
                       const double* __restrict weight, double left, double right, int count) {
  int c = 0;
#ifdef MARKVIDD_DOUBLE_PAIRS
  for (; c + 2 <= count; c += 2) {
    StorePair(heights + c,
              (LoadPair(complement + c) * Both(left) + LoadPair(weight + c) * Both(right)) +
                  LoadPair(heights + c));
  }
#endif
  for (; c < count; ++c) heights[c] = (complement[c] * left + weight[c] * right) + heights[c];
}

// heights[x] = work[x] + heights[x] for x = 0 ... count - 1.
void AddRow(double* __restrict heights, const double* __restrict work, int count) {
  int x = 0;
#ifdef MARKVIDD_DOUBLE_PAIRS
  for (; x + 2 <= count; x += 2) {
    StorePair(heights + x, LoadPair(work + x) + LoadPair(heights + x));
  }
#endif
  for (; x < count; ++x) heights[x] = work[x] + heights[x];
}

#ifdef MARKVIDD_DOUBLE_PAIRS
// The narrow cells but the last, kPairs pairs of values each: CellRow with
// its loop unrolled, for the widths the fine octaves have. `padded` is the
// first cell's PaddedWeights.
template <int kPairs>
void NarrowCells(double* work, const int* firsts, const double* padded, const double* lefts,
                 const double* rights, std::size_t last) {
  constexpr int kWidth = 2 * kPairs;
  const double* weight = padded;
  const double* complement = padded + kWidth;
  for (std::size_t i = 1; i < last; ++i, weight += 2 * kWidth, complement += 2 * kWidth) {
    double* out = work + firsts[i - 1];
    const DoublePair left = Both(lefts[i - 1]);
    const DoublePair right = Both(rights[i - 1]);
    for (int p = 0; p < kWidth; p += 2) {
      StorePair(out + p, LoadPair(complement + p) * left + LoadPair(weight + p) * right);
    }
  }
}
#endif

}  // namespace

namespace {

// Every cell's left and right for row y: its corner columns blended with
// the row's weight.
void RowBlends(const OctaveLattice& lattice, int y, FillScratch& scratch) {
  const LatticeAxis& across = lattice.Across();
  const LatticeAxis& down = lattice.Down();
  const std::size_t j = down.LastWriterOf(y);
  const int r = y - down.Side(j).first;
  const OctaveLattice::Corners corners = lattice.CornersOf(j, r);
  const int cells = static_cast<int>(across.Sides());
  if (scratch.blends.size() < 2 * static_cast<std::size_t>(cells)) {
    scratch.blends.resize(2 * static_cast<std::size_t>(cells));
  }
  double* lefts = scratch.blends.data();
  double* rights = lefts + cells;
  const double rowWeight = down.Weights(j)[r];
  const double rowComplement = down.Complements(j)[r];
  Blend(lefts, corners.topLeft, corners.bottomLeft, rowComplement, rowWeight, cells);
  Blend(rights, corners.topRight, corners.bottomRight, rowComplement, rowWeight, cells);
}

int RowColumns(const LatticeAxis& across) {
  const std::size_t last = across.Sides();
  return across.Firsts()[last - 1] + across.Side(last).count;
}

}  // namespace

bool HasNarrowCells(const OctaveLattice& lattice) {
  return lattice.Across().Width() <= kNarrowWidth;
}

void WorkRow(const OctaveLattice& lattice, int y, double* work, FillScratch& scratch) {
  RowBlends(lattice, y, scratch);
  const LatticeAxis& across = lattice.Across();
  const std::size_t last = across.Sides();
  const double* lefts = scratch.blends.data();
  const double* rights = lefts + last;
  const int width = across.Width();
  const int* firsts = across.Firsts();
  // The fine octaves' widths have CellRow's loop unrolled (NarrowCells).
  bool unrolled = false;
#ifdef MARKVIDD_DOUBLE_PAIRS
  const double* padded = across.PaddedWeights(1);
  static_assert(kNarrowWidth == 6, "NarrowCells covers the narrow widths 2, 4 and 6");
  unrolled = width == 2 || width == 4 || width == 6;
  if (width == 2) NarrowCells<1>(work, firsts, padded, lefts, rights, last);
  if (width == 4) NarrowCells<2>(work, firsts, padded, lefts, rights, last);
  if (width == 6) NarrowCells<3>(work, firsts, padded, lefts, rights, last);
#endif
  if (!unrolled) {
    for (std::size_t i = 1; i < last; ++i) {
      CellRow(work + firsts[i - 1], across.PaddedComplements(i), across.PaddedWeights(i),
              lefts[i - 1], rights[i - 1], width);
    }
  }
  // The last cell keeps all its columns, the last one of the row included.
  CellRow(work + firsts[last - 1], across.Complements(last), across.Weights(last),
          lefts[last - 1], rights[last - 1], across.Side(last).count);
}

void AddWorkRows(double* heights, const double* const* works, int count, int columns) {
  if (count == 0) return;
  if (count == 1) {
    AddRow(heights, works[0], columns);
    return;
  }
  int x = 0;
#ifdef MARKVIDD_DOUBLE_PAIRS
  for (; x + 2 <= columns; x += 2) {
    DoublePair sum = LoadPair(heights + x);
    for (int k = 0; k < count; ++k) sum = LoadPair(works[k] + x) + sum;
    StorePair(heights + x, sum);
  }
#endif
  for (; x < columns; ++x) {
    double sum = heights[x];
    for (int k = 0; k < count; ++k) sum = works[k][x] + sum;
    heights[x] = sum;
  }
}

void AddOctaveRow(const OctaveLattice& lattice, int y, double* heights, FillScratch& scratch) {
  const LatticeAxis& across = lattice.Across();
  const int width = across.Width();
  if (width <= kNarrowWidth) {
    const int columns = RowColumns(across);
    if (scratch.work.size() < static_cast<std::size_t>(columns) + width) {
      scratch.work.resize(static_cast<std::size_t>(columns) + width);
    }
    WorkRow(lattice, y, scratch.work.data(), scratch);
    AddRow(heights, scratch.work.data(), columns);
    return;
  }
  RowBlends(lattice, y, scratch);
  const double* lefts = scratch.blends.data();
  const double* rights = lefts + across.Sides();
  const int* firsts = across.Firsts();
  const std::size_t last = across.Sides();
  for (std::size_t i = 1; i <= last; ++i) {
    const int final = i < last ? across.Side(i).count - 1 : across.Side(i).count;
    AddCellRow(heights + firsts[i - 1], across.Complements(i), across.Weights(i), lefts[i - 1],
               rights[i - 1], final);
  }
}
