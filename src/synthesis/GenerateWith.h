// The octave loop of Generate, written once for the release build and for
// tests that watch it through an observer.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "CellFill.h"
#include "Generate.h"
#include "Grid.h"
#include "Interpolate.h"
#include "LatticeAxis.h"
#include "LatticeCell.h"
#include "RandomSource.h"
#include "Rounding.h"
#include "Status.h"

constexpr int kCoarsestCellsLog2 = 2;  // the first octave has 2^2 cells a side
constexpr int kLargestAmplitudeLog2 = 9;  // and its values lie in [-512, 512)

// What the release build watches: nothing.
struct Unobserved {
  void LatticeValue(int /*octave*/, int /*column*/, int /*row*/) {}
  void Cell(int /*octave*/, const CellSpan& /*columns*/, const CellSpan& /*rows*/) {}
};

// Lattice points i - 2 and i - 1 of the rows above and below a band, as the
// cells so far left them. They stay in registers: point i - 2 is final once
// cell i is done and is stored then.
struct BandPoints {
  double top2;
  double bottom2;
  double top1;
  double bottom1;
};

#if defined(__GNUC__) || defined(__clang__)
#define MARKVIDD_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define MARKVIDD_ALWAYS_INLINE inline
#endif

// Cell i of a band, done by op(i, corners) with the current values of its
// corners. A last lattice column copies column 0 of its row as the cells
// before it left it.
template <class CellOp>
MARKVIDD_ALWAYS_INLINE void BandCell(std::size_t i, bool lastRow, const char* lastColumns,
                                     double* above, double* below, BandPoints& points,
                                     CellOp& op) {
  if (!lastRow && lastColumns[i]) {
    below[i] = i >= 3 ? below[0] : i == 2 ? points.bottom2 : points.bottom1;
  }
  Corners corners{points.top1, above[i], points.bottom1, below[i], points.top2, points.bottom2};
  op(i, corners);
  if (i >= 2) {
    above[i - 2] = corners.farTopLeft;
    below[i - 2] = corners.farBottomLeft;
  }
  points = {corners.topLeft, corners.bottomLeft, corners.topRight, corners.bottomRight};
}

// The cells of one band, left to right: all but the last by cell, the last
// by lastCell.
template <class CellOp, class LastCellOp>
MARKVIDD_ALWAYS_INLINE void BandCells(std::size_t count, bool lastRow, const char* lastColumns,
                                      double* above, double* below, CellOp cell,
                                      LastCellOp lastCell) {
  BandPoints points{0, 0, above[0], below[0]};
  for (std::size_t i = 1; i + 1 < count; ++i) {
    BandCell(i, lastRow, lastColumns, above, below, points, cell);
  }
  BandCell(count - 1, lastRow, lastColumns, above, below, points, lastCell);
  above[count - 2] = points.top2;
  below[count - 2] = points.bottom2;
  above[count - 1] = points.top1;
  below[count - 1] = points.bottom1;
}

template <int n>
using IntConstant = std::integral_constant<int, n>;

// Generate, telling the observer of every lattice value placed and every cell
// interpolated.
//
// The octave's work grid, Work, is never built as a whole. Of its values only those at
// lattice points are read again (as cell corners and by the seam copies), so
// only they are kept: two lattice rows at a time, and the first row as the
// first band of cells left it. Every other value is added to Heights when it
// is written for the last time (see AddCell and StageCell). The sums are the
// same as adding a finished work grid, value for value; the tests compare the
// result bit for bit with a plain version that builds the work grid.
template <class Observer>
void GenerateWith(Grid& Heights, InterpolationState& state, RandomSource& Random,
                  float secondsSinceMidnight, const StatusSink& PutText, Observer& observer,
                  int octaves = kOctaves) {
  CheckDrawingArea(Heights, octaves);
  const float DrawW = static_cast<float>(Heights.Columns());
  const float DrawH = static_cast<float>(Heights.Rows());
  const double lastX = static_cast<double>(DrawW) - 1;
  const double lastY = static_cast<double>(DrawH) - 1;

  Random.Reseed(secondsSinceMidnight);
  PutText("Generar...");
  PrepareCosTable(state);

  double* heights = Heights.Data();
  const std::ptrdiff_t pitch = Heights.Columns();
  LatticeAxis across;  // columns
  LatticeAxis down;    // rows
  std::vector<double> above;  // the lattice row above the current band
  std::vector<double> below;  // the lattice row being placed
  std::vector<double> first;  // lattice row 0, for the seam copies into the last row
  std::vector<char> lastColumns;  // which lattice columns compare equal to DrawW - 1
  std::vector<double> stage;  // the final rows of a band of narrow cells
  for (int oct = 0; oct < octaves; ++oct) {
    const double freq = static_cast<double>(1 << (oct + kCoarsestCellsLog2));
    const double amp = std::ldexp(1.0, kLargestAmplitudeLog2 - oct);
    across.Build(state, lastX, lastX / freq, Heights.Columns());
    down.Build(state, lastY, lastY / freq, Heights.Rows());
    const std::size_t points = across.Points();
    above.assign(points, 0.0);
    below.assign(points, 0.0);
    first.assign(points, 0.0);
    lastColumns.assign(points, 0);
    for (std::size_t i = 0; i < points; ++i) {
      lastColumns[i] = EqualAtSingle(across.Position(i), lastX);
    }
    const int narrowWidth = across.NarrowWidth();
    const std::ptrdiff_t stagePitch = pitch + kNarrowWidth;
    if (narrowWidth != 0) stage.resize(static_cast<std::size_t>(stagePitch) * down.Widest());
    // Narrow cells stage all columns up to the last cell's; that one writes
    // Heights itself.
    const int stagedColumns = across.Side(points - 1).first;

    for (std::size_t j = 0; j < down.Points(); ++j) {
      const double y = down.Position(j);
      const bool lastRow = EqualAtSingle(y, lastY);
      // The row's random values, drawn in order. Cells draw nothing, so
      // drawing them before the row's cells keeps the order of the draws.
      for (std::size_t i = 0; i < points; ++i) {
        const double r = Random.Next();
        below[i] = r * amp * 2 - amp;
        observer.LatticeValue(oct, across.Index(i), down.Index(j));
      }
      // The last lattice column and row repeat the first ones as they are
      // when the point is placed, so the landscape nearly joins when laid
      // edge to edge. The last row copies lattice row 0, which no cell
      // touches any more; in the other rows BandCell makes the last column's
      // copy of column 0 when the cells before it have had their say.
      if (lastRow) {
        for (std::size_t i = 0; i < points; ++i) below[i] = lastColumns[i] ? first[0] : first[i];
      }
      if (!(y > 0)) {
        for (std::size_t i = 0; i < points; ++i) {
          if (lastColumns[i]) below[i] = below[0];
        }
        above.swap(below);
        continue;
      }

      const CellSpan& rows = down.Side(j);
      const int finalRows = j + 1 == down.Points() ? rows.count : rows.count - 1;
      double* band = heights + rows.first * pitch;
      // Every cell but a row's last one is narrow in the fine octaves, except
      // in the last band.
      const auto general = [&](std::size_t i, Corners& corners) {
        const CellSpan& columns = across.Side(i);
        const int finalColumns = i + 1 == points ? columns.count : columns.count - 1;
        AddCell(band + columns.first, pitch, columns, rows, finalColumns, finalRows,
                across.Weights(i), across.Complements(i), down.Weights(j), down.Complements(j),
                across.FarLeftInside(i), corners);
        observer.Cell(oct, columns, rows);
      };
      const auto with = [&](auto cell) {
        BandCells(points, lastRow, lastColumns.data(), above.data(), below.data(), cell, general);
      };
      BandRows bandRows{};
      for (int r = 0; r < rows.count && r < kNarrowRows; ++r) {
        bandRows.weight[r] = down.Weights(j)[r];
        bandRows.complement[r] = down.Complements(j)[r];
      }
      const NarrowSide* sides = across.NarrowSides();
      double* staging = stage.data();
      // The narrow cells of a band of the given shape.
      const auto narrow = [&](auto width, auto rowCount) {
        const auto of = [&](auto cornerRow, auto bottomWritten) {
          with([=, &observer, &across](std::size_t i, Corners& corners) {
            StageCell<decltype(width)::value, decltype(rowCount)::value, decltype(cornerRow)::value,
                      decltype(bottomWritten)::value>(
                staging, stagePitch, sides[i], bandRows, corners);
            observer.Cell(oct, across.Side(i), rows);
          });
        };
        using First = IntConstant<0>;
        using Second = IntConstant<1>;
        const bool bottomWritten = rows.cornerHi == rows.first + rows.count - 1;
        if (rows.cornerLo == rows.first) {
          bottomWritten ? of(First(), std::true_type()) : of(First(), std::false_type());
        } else if constexpr (decltype(rowCount)::value > 2) {
          bottomWritten ? of(Second(), std::true_type()) : of(Second(), std::false_type());
        } else {
          of(Second(), std::false_type());  // a bottom corner row here would be the top one
        }
      };
      // The shapes of the fine octaves of the window's area and of other
      // common sizes; any other band takes the general cells.
      bool staged = narrowWidth != 0 && j + 1 < down.Points();
      switch (staged ? narrowWidth * 100 + rows.count : 0) {
        case 202: narrow(IntConstant<2>(), IntConstant<2>()); break;
        case 203: narrow(IntConstant<2>(), IntConstant<3>()); break;
        case 403: narrow(IntConstant<4>(), IntConstant<3>()); break;
        case 404: narrow(IntConstant<4>(), IntConstant<4>()); break;
        case 405: narrow(IntConstant<4>(), IntConstant<5>()); break;
        case 605: narrow(IntConstant<6>(), IntConstant<5>()); break;
        case 606: narrow(IntConstant<6>(), IntConstant<6>()); break;
        default:
          with(general);
          staged = false;
      }
      if (staged) {
        for (int r = 0; r < finalRows; ++r) {
          AddStagedRow(band + r * pitch, stage.data() + r * stagePitch, stagedColumns);
        }
      }
      if (j == 1) first = above;  // no later cell touches lattice row 0
      above.swap(below);
    }
    PutText(PercentText((oct + 1) / static_cast<double>(octaves) / 2));
  }
}
