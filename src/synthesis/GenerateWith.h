// The octave loop of Generate, written once for the release build and for
// tests that watch it through an observer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CellFill.h"
#include "Grid.h"
#include "Interpolate.h"
#include "LatticeAxis.h"
#include "LatticeCell.h"
#include "RandomSource.h"
#include "Rounding.h"
#include "Status.h"

// The smallest drawing area, in either direction, whose finest octave still
// has cells at least one pixel wide.
constexpr int kMinimumDrawingSize = 513;
constexpr int kOctaves = 8;
constexpr int kCoarsestCellsLog2 = 2;  // the first octave has 2^2 cells a side
constexpr int kLargestAmplitudeLog2 = 9;  // and its values lie in [-512, 512)

// Throws std::invalid_argument, naming the size and the minimum, for a grid
// smaller than kMinimumDrawingSize in either direction.
void CheckDrawingArea(const Grid& Heights);

// What the release build watches: nothing.
struct Unobserved {
  void LatticeValue(int /*octave*/, int /*column*/, int /*row*/) {}
  void Cell(int /*octave*/, const CellSpan& /*columns*/, const CellSpan& /*rows*/) {}
};

// Generate, telling the observer of every lattice value placed and every cell
// interpolated.
//
// The work grid of an octave is never built. Of its values only those at
// lattice points are read again (as cell corners and by the seam copies), so
// only they are kept: two lattice rows at a time, and the first row as the
// first band of cells left it. Every other value is added to Heights when it
// is written for the last time (see AddCell). The sums are the same as adding
// a finished work grid, value for value.
template <class Observer>
void GenerateWith(Grid& Heights, InterpolationState& state, RandomSource& Random,
                  float secondsSinceMidnight, const StatusSink& PutText, Observer& observer) {
  CheckDrawingArea(Heights);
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
  for (int oct = 0; oct < kOctaves; ++oct) {
    const double freq = static_cast<double>(1 << (oct + kCoarsestCellsLog2));
    const double amp = static_cast<double>(1 << (kLargestAmplitudeLog2 - oct));
    across.Build(state, lastX, lastX / freq, Heights.Columns());
    down.Build(state, lastY, lastY / freq, Heights.Rows());
    const std::size_t points = across.Points();
    above.assign(points, 0.0);
    below.assign(points, 0.0);
    first.assign(points, 0.0);

    for (std::size_t j = 0; j < down.Points(); ++j) {
      const double y = down.Position(j);
      const bool lastRow = EqualAtSingle(y, lastY);
      const CellSpan& rows = down.Side(j);
      const int finalRows = j + 1 == down.Points() ? rows.count : rows.count - 1;
      double* band = heights + rows.first * pitch;
      // Lattice points i - 2 and i - 1 of the rows above and below the band,
      // as the cells so far left them. They stay in registers: point i - 2
      // is final once cell i is done and is stored then.
      double top2 = 0, bottom2 = 0, top1 = 0, bottom1 = 0;
      for (std::size_t i = 0; i < points; ++i) {
        const double x = across.Position(i);
        const double r = Random.Next();
        double value = r * amp * 2 - amp;
        observer.LatticeValue(oct, across.Index(i), down.Index(j));
        // The last lattice column and row repeat the first ones as they are
        // now, so the landscape nearly joins when laid edge to edge.
        const bool lastColumn = EqualAtSingle(x, lastX);
        if (!lastRow) {
          if (lastColumn) value = below[0];
        } else {
          value = lastColumn ? first[0] : first[i];
        }
        // The cell whose bottom-right corner was just placed.
        if (x > 0 && y > 0) {
          const CellSpan& columns = across.Side(i);
          const int finalColumns = i + 1 == points ? columns.count : columns.count - 1;
          const bool farLeftInside = i >= 2 && across.Index(i - 2) == columns.first;
          Corners corners{top1, above[i], bottom1, value, top2, bottom2};
          AddCell(band + columns.first, pitch, columns, rows, finalColumns, finalRows,
                  across.Weights(i), across.Complements(i), down.Weights(j),
                  down.Complements(j), farLeftInside, corners);
          if (i >= 2) {
            above[i - 2] = corners.farTopLeft;
            below[i - 2] = corners.farBottomLeft;
          }
          observer.Cell(oct, columns, rows);
          top2 = corners.topLeft;
          bottom2 = corners.bottomLeft;
          top1 = corners.topRight;
          bottom1 = corners.bottomRight;
        } else if (y > 0) {  // the first point of a row: no cell ends here
          top1 = above[i];
          bottom1 = value;
        } else {
          below[i] = value;
        }
      }
      if (y > 0) {
        above[points - 2] = top2;
        below[points - 2] = bottom2;
        above[points - 1] = top1;
        below[points - 1] = bottom1;
      }
      if (j == 1) first = above;  // no later cell touches lattice row 0
      above.swap(below);
    }
    PutText(PercentText((oct + 1) / 8.0 / 2));
  }
}
