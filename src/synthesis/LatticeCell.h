// One cell of an octave as Generate computes it: added into Heights where its
// values are final, with its corner values kept up to date as a full work
// grid would hold them.
#pragma once

#include <cstddef>

#include "CellFill.h"
#include "LatticeAxis.h"

// The current values of a cell's four corners, and of the two lattice points
// one further to the left, which the cell's first column can hold (see
// AddCell).
struct Corners {
  double topLeft;
  double topRight;
  double bottomLeft;
  double bottomRight;
  double farTopLeft;
  double farBottomLeft;
};

// heights[c] = (complement[c] * left + weight[c] * right) + heights[c] for
// c = 0 ... width - 1: the cell's value added into Heights.
inline void AddRow(double* heights, int width, const double* complement, const double* weight,
                   double left, double right) {
  int c = 0;
#ifdef MARKVIDD_DOUBLE_PAIRS
  const DoublePair lefts = {left, left};
  const DoublePair rights = {right, right};
#pragma GCC unroll 2
  for (; c + 2 <= width; c += 2) {
    StorePair(heights + c, (LoadPair(complement + c) * lefts + LoadPair(weight + c) * rights) +
                               LoadPair(heights + c));
  }
#endif
  for (; c < width; ++c) heights[c] = (complement[c] * left + weight[c] * right) + heights[c];
}

// Interpolates the cell exactly as FillCell would in a work grid, but adds
// only its final values into Heights: those in its first finalColumns columns
// and first finalRows rows. (A cell's last column and last row are rewritten
// by the next cell to the right and the next band below, unless it is the
// last one.) heights points at the cell's first column and row.
//
// Of the values a work grid would hold, only those at lattice points are read
// again. The lattice points inside a cell are its own corners and, where the
// lattice step is below one and a half, the points one column further left,
// which can round onto the cell's first column (the same happens with rows,
// but a row of points that far up is never read again). So the cell computes
// the values it would leave at those points and hands them back in corners:
// the top ones as rewritten by the top corner row, the bottom ones by the
// last row; the far left ones only if farLeftInside. Needs what LatticeAxis
// checks: a corner row is the first or second row and distinct from the
// other corner row, the same for columns.
inline void AddCell(double* heights, std::ptrdiff_t pitch, const CellSpan& columns,
                    const CellSpan& rows, int finalColumns, int finalRows,
                    const double* columnWeight, const double* columnComplement,
                    const double* rowWeight, const double* rowComplement, bool farLeftInside,
                    Corners& corners) {
  const int lastRow = rows.count - 1;
  const int cornerRow = rows.cornerLo - rows.first;
  const bool bottomWritten = rows.cornerHi == rows.first + lastRow;
  const int leftAt = columns.cornerLo - columns.first;
  const int rightAt = columns.count - 1;
  const bool rightWritten = columns.cornerHi == columns.first + rightAt;
  const double bottomLeft = corners.bottomLeft;
  const double bottomRight = corners.bottomRight;
  double topLeft = corners.topLeft;
  double topRight = corners.topRight;
  for (int r = 0; r < rows.count; ++r, heights += pitch) {
    const double left = rowComplement[r] * topLeft + rowWeight[r] * bottomLeft;
    const double right = rowComplement[r] * topRight + rowWeight[r] * bottomRight;
    if (r < finalRows) AddRow(heights, finalColumns, columnComplement, columnWeight, left, right);
    if (r == cornerRow) {
      // The rows below see the top corners as this row rewrote them.
      topLeft = columnComplement[leftAt] * left + columnWeight[leftAt] * right;
      if (rightWritten) topRight = columnComplement[rightAt] * left + columnWeight[rightAt] * right;
      if (farLeftInside) corners.farTopLeft = columnComplement[0] * left + columnWeight[0] * right;
    } else if (r == lastRow && bottomWritten) {
      corners.bottomLeft = columnComplement[leftAt] * left + columnWeight[leftAt] * right;
      if (rightWritten) {
        corners.bottomRight = columnComplement[rightAt] * left + columnWeight[rightAt] * right;
      }
      if (farLeftInside) {
        corners.farBottomLeft = columnComplement[0] * left + columnWeight[0] * right;
      }
    }
  }
  corners.topLeft = topLeft;
  corners.topRight = topRight;
}

// The most rows a band of narrow cells has.
constexpr int kNarrowRows = 6;

// The row weights of a band of narrow cells, held by value, so that the
// compiler keeps them in registers across the band instead of reloading them
// after every staged store.
struct BandRows {
  double weight[kNarrowRows];
  double complement[kNarrowRows];
};

// The narrow version of AddCell, for cells with at most width final columns
// (2, 4 or 6) in a band that is not the last: the same values by the same
// expressions, but always computed for width columns, so that the cell's
// shape, which changes from cell to cell too irregularly to be predicted,
// decides no loop; the band's shape (rowCount rows, the top corner row, and
// whether the bottom corner row is the last row) is fixed at compile time.
// Each final row (all but the last) goes to its staging row (stage, the rows
// stagePitch apart, indexed by column), width columns from the cell's first;
// those past the cell's final columns are overwritten by the next cell,
// whose first column is this one's last. The caller adds the staging rows
// into Heights once the band is done.
template <int width, int rowCount, int cornerRow, bool bottomWritten>
inline void StageCell(double* stage, std::ptrdiff_t stagePitch, const NarrowSide& side,
                      const BandRows& rows, Corners& corners) {
  static_assert(width % 2 == 0 && width <= kNarrowWidth, "whole pairs of staged columns");
  static_assert(rowCount <= kNarrowRows, "the band's weights are held for kNarrowRows rows");
  static_assert(cornerRow < rowCount - 1 || !bottomWritten, "distinct corner rows");
  const double bottomLeft = corners.bottomLeft;
  const double bottomRight = corners.bottomRight;
  double topLeft = corners.topLeft;
  double topRight = corners.topRight;
  double* out = stage + side.first;
#pragma GCC unroll 8
  for (int r = 0; r < rowCount; ++r, out += stagePitch) {
    const double left = rows.complement[r] * topLeft + rows.weight[r] * bottomLeft;
    const double right = rows.complement[r] * topRight + rows.weight[r] * bottomRight;
    if (r < rowCount - 1) {
#ifdef MARKVIDD_DOUBLE_PAIRS
      const DoublePair lefts = {left, left};
      const DoublePair rights = {right, right};
      for (int c = 0; c < width; c += 2) {
        StorePair(out + c,
                  LoadPair(side.complement + c) * lefts + LoadPair(side.weight + c) * rights);
      }
#else
      for (int c = 0; c < width; ++c) out[c] = side.complement[c] * left + side.weight[c] * right;
#endif
    }
    if (r == cornerRow || (r == rowCount - 1 && bottomWritten)) {
      const double atLeft = side.cornerComplement[0] * left + side.cornerWeight[0] * right;
      const double atRight = side.cornerComplement[1] * left + side.cornerWeight[1] * right;
      if (r == cornerRow) {
        // The rows below see the top corners as this row rewrote them.
        topLeft = atLeft;
        if (side.rightWritten) topRight = atRight;
        if (side.farLeftInside) {
          corners.farTopLeft = side.complement[0] * left + side.weight[0] * right;
        }
      } else {
        corners.bottomLeft = atLeft;
        if (side.rightWritten) corners.bottomRight = atRight;
        if (side.farLeftInside) {
          corners.farBottomLeft = side.complement[0] * left + side.weight[0] * right;
        }
      }
    }
  }
  corners.topLeft = topLeft;
  corners.topRight = topRight;
}

// heights[c] = stage[c] + heights[c] for c = 0 ... count - 1.
inline void AddStagedRow(double* heights, const double* stage, int count) {
  int c = 0;
#ifdef MARKVIDD_DOUBLE_PAIRS
#pragma GCC unroll 4
  for (; c + 2 <= count; c += 2) {
    StorePair(heights + c, LoadPair(stage + c) + LoadPair(heights + c));
  }
#endif
  for (; c < count; ++c) heights[c] = stage[c] + heights[c];
}
