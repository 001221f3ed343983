// The octave loop on lattices of two cell counts.
#include "LatticeCells.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "Generate.h"
#include "HeightSlabs.h"
#include "OctaveDraws.h"
#include "Rounding.h"

namespace {

constexpr int kCoarsestCellsLog2 = 2;     // the first octave has 2^2 cells a side
constexpr int kLargestAmplitudeLog2 = 9;  // and its values lie in [-512, 512)

// The largest multiple whose finest cells along a side of `side` pixels are
// at least one pixel wide.
int LargestMultiple(int side, int octaves) {
  return std::max(1, (side - 1) >> (octaves - 1 + kCoarsestCellsLog2));
}

// Rows GenerateCells makes at a time.
constexpr int kCellsSlabRows = 64;

}  // namespace

CellMultiples SquareCellMultiples(int width, int height, int octaves) {
  const int shorter = std::min(width, height);
  const int longer = std::max(width, height);
  const double ratio = static_cast<double>(longer - 1) / (shorter - 1);
  const int multiple =
      std::clamp(static_cast<int>(RoundHalfEven(ratio)), 1, LargestMultiple(longer, octaves));
  return width >= height ? CellMultiples{multiple, 1} : CellMultiples{1, multiple};
}

std::uint64_t OctaveDraws(int octaves, CellMultiples cells) {
  if (cells == CellMultiples{}) return OctaveDraws(octaves);
  std::uint64_t draws = 0;
  for (int k = 0; k < octaves; ++k) {
    const std::uint64_t freq = std::uint64_t{1} << (k + kCoarsestCellsLog2);
    draws += (cells.Across * freq + 1) * (cells.Down * freq + 1);
  }
  return draws;
}

void CheckCellMultiples(int columns, int rows, int octaves, CellMultiples cells) {
  if (cells.Across < 1 || cells.Down < 1 || cells.Across > LargestMultiple(columns, octaves) ||
      cells.Down > LargestMultiple(rows, octaves)) {
    throw std::invalid_argument("cell multiples " + std::to_string(cells.Across) + " x " +
                                std::to_string(cells.Down) + " leave finest cells narrower "
                                "than a pixel on " + std::to_string(columns) + " x " +
                                std::to_string(rows));
  }
}

void GenerateCells(Grid& Heights, InterpolationState& state, RandomSource& Random,
                   float secondsSinceMidnight, const StatusSink& PutText, int octaves,
                   CellMultiples cells) {
  if (cells == CellMultiples{}) {
    Generate(Heights, state, Random, secondsSinceMidnight, PutText, octaves);
    return;
  }
  const int rows = Heights.Rows();
  HeightSlabs slabs(state, Random, secondsSinceMidnight, Heights.Columns(), rows, octaves,
                    kCellsSlabRows, cells);
  PutText("Generar...");
  // The percentages count the rows made, as Generate's do.
  for (int part = 0; part < octaves; ++part) {
    const int end = static_cast<int>(static_cast<long long>(rows) * (part + 1) / octaves);
    for (int first = static_cast<int>(static_cast<long long>(rows) * part / octaves);
         first < end; first += kCellsSlabRows) {
      const int last = std::min(end, first + kCellsSlabRows);
      slabs.PlaceThrough(last - 1);
      slabs.Add(first, last, Heights, 0);
    }
    PutText(PercentText((part + 1) / static_cast<double>(octaves) / 2));
  }
}

void PlainGenerateCells(Grid& Heights, InterpolationState& state, RandomSource& Random,
                        float secondsSinceMidnight, const StatusSink& PutText, int octaves,
                        CellMultiples cells) {
  CheckDrawingArea(Heights, octaves);
  CheckCellMultiples(Heights.Columns(), Heights.Rows(), octaves, cells);
  // DrawW and DrawH are single-precision values in the window.
  const float DrawW = static_cast<float>(Heights.Columns());
  const float DrawH = static_cast<float>(Heights.Rows());
  const double lastX = static_cast<double>(DrawW) - 1;
  const double lastY = static_cast<double>(DrawH) - 1;
  Random.Reseed(secondsSinceMidnight);
  Grid Work(Heights.Columns(), Heights.Rows());
  PutText("Generar...");
  double prevY = 0;
  for (int oct = 0; oct <= octaves - 1; ++oct) {
    const int freq = 1 << (oct + kCoarsestCellsLog2);
    const double amp = std::ldexp(1.0, kLargestAmplitudeLog2 - oct);
    const int across = cells.Across * freq;
    const int down = cells.Down * freq;
    for (int j = 0; j <= down; ++j) {
      const double y = lastY * j / down;
      double prevX = 0;
      for (int i = 0; i <= across; ++i) {
        const double x = lastX * i / across;
        const double r = Random.Next();
        PlaceLatticePoint(Work, x, y, lastX, lastY, r * amp * 2 - amp);
        // The cell whose bottom-right corner was just placed.
        if (x > 0 && y > 0) Interpolate(state, Work, prevX, x, prevY, y);
        prevX = x;
      }
      prevY = y;
    }
    for (int y = 0; y < Heights.Rows(); ++y) {
      for (int x = 0; x < Heights.Columns(); ++x) Heights(x, y) = Work(x, y) + Heights(x, y);
    }
    PutText(PercentText((oct + 1) / static_cast<double>(octaves) / 2));
  }
}
