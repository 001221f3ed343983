// The lattice pass of one octave: draws, seam copies and the cells' corners.
#include "OctaveLattice.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "Rounding.h"

namespace {
constexpr std::size_t kCornerPadding = 64 / sizeof(double);
constexpr int kCoarsestCellsLog2 = 2;     // the first octave has 2^2 cells a side
constexpr int kLargestAmplitudeLog2 = 9;  // and its values lie in [-512, 512)
}  // namespace

OctaveLattice::OctaveLattice(InterpolationState& state, int octave, int columns, int rows,
                             int keptBands)
    : amp_(std::ldexp(1.0, kLargestAmplitudeLog2 - octave)) {
  // DrawW and DrawH are single-precision values in the window.
  const double lastX = static_cast<double>(static_cast<float>(columns)) - 1;
  const double lastY = static_cast<double>(static_cast<float>(rows)) - 1;
  const double freq = std::ldexp(1.0, octave + kCoarsestCellsLog2);
  across_.Build(state, lastX, lastX / freq, columns);
  // A square area has the same axis both ways: the same values from the same
  // inputs, built once.
  if (rows == columns) {
    down_ = across_;
  } else {
    down_.Build(state, lastY, lastY / freq, rows);
  }

  const std::size_t points = across_.Points();
  columns_.resize(points);
  lastColumn_.resize(points);
  seamsFrom_ = points;
  for (std::size_t i = 0; i < points; ++i) {
    lastColumn_[i] = EqualAtSingle(across_.Position(i), lastX);
    if (lastColumn_[i] && i < seamsFrom_) seamsFrom_ = i;
    if (i == 0) continue;
    const double* weight = across_.Weights(i);
    const double* complement = across_.Complements(i);
    const int leftAt = across_.LowCornerAt(i);
    const int rightAt = across_.HighCornerAt(i);
    const std::size_t spare = points + kBefore;
    columns_[i] = {weight[0],
                   complement[0],
                   weight[leftAt],
                   complement[leftAt],
                   weight[rightAt],
                   complement[rightAt],
                   across_.WritesPointBefore(i) ? i - 2 + kBefore : spare,
                   across_.WritesHighCorner(i)};
  }
  kept_.resize(std::min<std::size_t>(std::max(keptBands, 2), down_.Sides()));
  // The pass stores into the rows of a band's corners at once. Rows a power
  // of two apart (512 cells: 4 kB) would fall into the same sets of the
  // cache and evict each other, so each row is a cache line longer. A cell's
  // top left corner before its top row is written is the top right corner
  // the cell before it left, so those two share a row, one place apart. The
  // band's lattice row follows its corners.
  const std::size_t cells = across_.Sides();
  const std::size_t stride = cells + kCornerPadding;
  const std::size_t rowLength = points + kBefore + 1;  // the last one is the spare place
  bands_ = Grid(static_cast<int>(5 * stride + rowLength), static_cast<int>(kept_.size()));
  int at = 0;
  for (Band& band : kept_) {
    double* corners = bands_.Row(at++);
    for (double** values : {&band.topLeft, &band.topRight, &band.topLeftAfter,
                            &band.bottomLeft, &band.bottomRight}) {
      *values = corners;
      corners += stride;
    }
    band.topRightAfter = band.topLeft + 1;
    band.row = corners;
  }
  first_.resize(rowLength);
}

std::uint64_t OctaveLattice::Draws() const {
  return static_cast<std::uint64_t>(across_.Points()) * down_.Points();
}

void OctaveLattice::Start(const RandomSource& Random) {
  for (Band& band : kept_) band.j = 0;
  // Row 0: its draws, and the last column's seam copy of its first point.
  const std::size_t points = across_.Points();
  double* first = first_.data() + kBefore;
  RandomSource random = Random;
  for (std::size_t i = 0; i < points; ++i) {
    const double r = random.Next();
    first[i] = r * amp_ * 2 - amp_;
  }
  random_ = random;
  for (std::size_t i = seamsFrom_; i < points; ++i) {
    if (lastColumn_[i]) first[i] = first[0];
  }
  next_ = 1;
}

void OctaveLattice::PlaceThrough(std::size_t band) {
  const std::size_t first = next_;
  const std::size_t last = std::min(band, down_.Sides());
  if (first > last) return;
  if (last - first + 1 + (first > 1 ? 1 : 0) > kept_.size()) {
    throw std::logic_error("bands " + std::to_string(first) + " ... " + std::to_string(last) +
                           " do not fit in the " + std::to_string(kept_.size()) + " kept");
  }
  if (first == 1) RunBand<true>(next_++);
  for (; next_ <= last; ++next_) RunBand<false>(next_);
}

OctaveLattice::Corners OctaveLattice::CornersOf(std::size_t j, int r) const {
  const Band& band = kept_[j % kept_.size()];
  if (band.j != j || j == 0) {
    throw std::logic_error("the corners of band " + std::to_string(j) + " are not kept");
  }
  if (r > down_.LowCornerAt(j)) {
    return {band.topLeftAfter, band.topRightAfter, band.bottomLeft, band.bottomRight};
  }
  return {band.topLeft, band.topRight, band.bottomLeft, band.bottomRight};
}

// Band j's cells, left to right. Each writes its top corner row (the band's
// first or second row) and, if the band's last row is its bottom corner row,
// that one too; no other row of a band holds lattice points that are read
// again. A cell's left corners are the right corners the cell before it
// left, so they are carried from cell to cell instead of going through
// memory; every other point a cell writes is read by no later cell of the
// band and is stored at once. The points a band writes into its top row are
// read again only in row 0, whose final values the last row copies: the
// other bands leave their top row alone (keepsTopRow false).
//
// The band draws its own row's values as its cells reach them: cells draw
// nothing, so the plain loop's order of draws is row by row, and the bands
// take them in turn. In the last row every point
// copies row 0 instead (its first point for the last column); elsewhere the
// last column copies the row's first point as the cells before it left it.
template <bool keepsTopRow>
void OctaveLattice::RunBand(std::size_t j) {
  Band& band = kept_[j % kept_.size()];
  const std::size_t points = across_.Points();
  const bool lastRow = EqualAtSingle(down_.Position(j), down_.Position(down_.Points() - 1));
  const int topAt = down_.LowCornerAt(j);
  const int bottomAt = down_.HighCornerAt(j);
  const bool writesBottom = down_.WritesHighCorner(j);
  const double topWeight = down_.Weights(j)[topAt];
  const double topComplement = down_.Complements(j)[topAt];
  const double bottomWeight = down_.Weights(j)[bottomAt];
  const double bottomComplement = down_.Complements(j)[bottomAt];
  double* aboveRow = j == 1 ? first_.data() : kept_[(j - 1) % kept_.size()].row;
  double* belowRow = band.row;
  double* above = aboveRow + kBefore;
  double* below = belowRow + kBefore;
  const double* rowZero = first_.data() + kBefore;
  const Column* columns = columns_.data();
  const char* lastColumn = lastColumn_.data();
  double* topRightsAfter = band.topRightAfter;  // band.topLeft from index 1 on
  double* topRights = band.topRight;
  double* topLeftsAfter = band.topLeftAfter;
  double* bottomLefts = band.bottomLeft;
  double* bottomRights = band.bottomRight;
  const double amp = amp_;
  band.j = j;
  // (A local copy, so that the loop touches no member while it stores.)
  RandomSource random = random_;
  if (lastRow) {
    below[0] = rowZero[0];
  } else {
    const double r = random.Next();
    below[0] = r * amp * 2 - amp;
  }
  double topLeft = above[0];
  double bottomLeft = below[0];
  band.topLeft[0] = topLeft;
  // Only the last points can be in the last column: the cells before them
  // need not look.
  const std::size_t seamsFrom = lastRow ? points : seamsFrom_;
  for (std::size_t i = 1; i < points; ++i) {
    if (lastRow) {
      below[i] = lastColumn[i] ? rowZero[0] : rowZero[i];
    } else {
      const double r = random.Next();
      below[i] = r * amp * 2 - amp;
      if (i >= seamsFrom && lastColumn[i]) below[i] = below[0];
    }
    const Column& column = columns[i];
    const double topRight = above[i];
    const double bottomRight = below[i];
    topRights[i - 1] = topRight;
    bottomLefts[i - 1] = bottomLeft;
    bottomRights[i - 1] = bottomRight;

    const double left = topComplement * topLeft + topWeight * bottomLeft;
    const double right = topComplement * topRight + topWeight * bottomRight;
    const double topLeftAfter = column.complementLeft * left + column.weightLeft * right;
    if constexpr (keepsTopRow) {
      aboveRow[column.beforeAt] = column.complementBefore * left + column.weightBefore * right;
      above[i - 1] = topLeftAfter;
    }
    const double topRightAfter =
        column.writesRight ? column.complementRight * left + column.weightRight * right
                           : topRight;
    topLeftsAfter[i - 1] = topLeftAfter;
    topRightsAfter[i - 1] = topRightAfter;

    double bottomRightAfter = bottomRight;
    if (writesBottom) {
      const double left2 = bottomComplement * topLeftAfter + bottomWeight * bottomLeft;
      const double right2 = bottomComplement * topRightAfter + bottomWeight * bottomRight;
      belowRow[column.beforeAt] = column.complementBefore * left2 + column.weightBefore * right2;
      below[i - 1] = column.complementLeft * left2 + column.weightLeft * right2;
      if (column.writesRight) {
        bottomRightAfter = column.complementRight * left2 + column.weightRight * right2;
      }
    }
    topLeft = topRightAfter;
    bottomLeft = bottomRightAfter;
  }
  if constexpr (keepsTopRow) above[points - 1] = topLeft;
  below[points - 1] = bottomLeft;
  random_ = random;
}
