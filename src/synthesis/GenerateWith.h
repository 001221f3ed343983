// The octave loop of Generate, written once for the release build and for
// tests that watch it through an observer.
#pragma once

#include <string>

#include "CellFill.h"
#include "Grid.h"
#include "Interpolate.h"
#include "LatticeAxis.h"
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

// Heights(x, y) = Work(x, y) + Heights(x, y) for the rows from ... to - 1.
void Accumulate(Grid& Heights, const Grid& Work, int from, int to);

// What the release build watches: nothing.
struct Unobserved {
  void LatticeValue(int /*octave*/, int /*column*/, int /*row*/) {}
  void Cell(int /*octave*/, const CellSpan& /*columns*/, const CellSpan& /*rows*/) {}
};

// Generate, telling the observer of every lattice value placed and every cell
// interpolated.
template <class Observer>
void GenerateWith(Grid& Heights, InterpolationState& state, RandomSource& Random,
                  float secondsSinceMidnight, const StatusSink& PutText, Observer& observer) {
  CheckDrawingArea(Heights);
  const float DrawW = static_cast<float>(Heights.Columns());
  const float DrawH = static_cast<float>(Heights.Rows());
  const double lastX = static_cast<double>(DrawW) - 1;
  const double lastY = static_cast<double>(DrawH) - 1;

  Random.Reseed(secondsSinceMidnight);
  Grid Work(Heights.Columns(), Heights.Rows());
  PutText("Generar...");
  PrepareCosTable(state);

  double* work = Work.Data();
  const std::ptrdiff_t pitch = Work.Columns();
  LatticeAxis across;  // columns
  LatticeAxis down;    // rows
  for (int oct = 0; oct < kOctaves; ++oct) {
    const double freq = static_cast<double>(1 << (oct + kCoarsestCellsLog2));
    const double amp = static_cast<double>(1 << (kLargestAmplitudeLog2 - oct));
    across.Build(state, lastX, lastX / freq, Work.Columns());
    down.Build(state, lastY, lastY / freq, Work.Rows());

    int finalRows = 0;  // rows below this one will not be written again
    for (std::size_t j = 0; j < down.Points(); ++j) {
      const double y = down.Position(j);
      const std::ptrdiff_t row = down.Index(j);
      const bool lastRow = EqualAtSingle(y, lastY);
      for (std::size_t i = 0; i < across.Points(); ++i) {
        const double x = across.Position(i);
        const std::ptrdiff_t column = across.Index(i);
        const double r = Random.Next();
        double& value = work[row * pitch + column];
        value = r * amp * 2 - amp;
        observer.LatticeValue(oct, static_cast<int>(column), static_cast<int>(row));
        // The last lattice column and row repeat the first ones as they are
        // now, so the landscape nearly joins when laid edge to edge.
        const bool lastColumn = EqualAtSingle(x, lastX);
        if (!lastRow) {
          if (lastColumn) value = work[row * pitch];
        } else {
          value = lastColumn ? work[0] : work[column];
        }
        // The cell whose bottom-right corner was just placed.
        if (x > 0 && y > 0) {
          FillCell(work, pitch, across.Side(i), down.Side(j), across.Weights(i),
                   across.Complements(i), down.Weights(j), down.Complements(j));
          observer.Cell(oct, across.Side(i), down.Side(j));
        }
      }
      // The next band of cells starts at this band's last row, so the rows
      // above it are final: adding them now, while they are in the cache,
      // gives the same sums as adding the whole grid afterwards.
      if (j > 0) {
        const CellSpan& band = down.Side(j);
        Accumulate(Heights, Work, finalRows, band.first + band.count - 1);
        finalRows = band.first + band.count - 1;
      }
    }
    Accumulate(Heights, Work, finalRows, Heights.Rows());
    PutText(PercentText((oct + 1) / 8.0 / 2));
  }
}
