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
  for (; next_ + 1 <= last; next_ += 2) RunTwoBands(next_);
  if (next_ <= last) RunBand<false>(next_++);
}

bool OctaveLattice::IsLastRow(std::size_t j) const {
  return EqualAtSingle(down_.Position(j), down_.Position(down_.Points() - 1));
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
// take them in turn. In the last row every point copies row 0 instead (its
// first point for the last column); elsewhere the last column copies the
// row's first point as the cells before it left it.
//
// Begin() places the row's first point, Cell(i) runs cell i (1 <= i <
// points, in order) and End() places the last point.
template <bool keepsTopRow>
struct OctaveLattice::Walk {
  Walk(OctaveLattice& lattice, std::size_t j)
      : band(lattice.kept_[j % lattice.kept_.size()]),
        points(lattice.across_.Points()),
        lastRow(lattice.IsLastRow(j)),
        writesBottom(lattice.down_.WritesHighCorner(j)),
        amp(lattice.amp_) {
    const LatticeAxis& down = lattice.down_;
    const int topAt = down.LowCornerAt(j);
    const int bottomAt = down.HighCornerAt(j);
    topWeight = down.Weights(j)[topAt];
    topComplement = down.Complements(j)[topAt];
    bottomWeight = down.Weights(j)[bottomAt];
    bottomComplement = down.Complements(j)[bottomAt];
    aboveRow = j == 1 ? lattice.first_.data() : lattice.kept_[(j - 1) % lattice.kept_.size()].row;
    belowRow = band.row;
    above = aboveRow + kBefore;
    below = belowRow + kBefore;
    rowZero = lattice.first_.data() + kBefore;
    columns = lattice.columns_.data();
    lastColumn = lattice.lastColumn_.data();
    // Only the last points can be in the last column: the cells before them
    // need not look.
    seamsFrom = lattice.seamsFrom_;
    band.j = j;
  }

  // What goes from cell to cell: the left corners and the draws.
  struct Carry {
    double topLeft;
    double bottomLeft;
    RandomSource random;
  };

  Carry Begin(const RandomSource& from) const {
    RandomSource random = from;
    if (lastRow) {
      below[0] = rowZero[0];
    } else {
      const double r = random.NextUncounted();
      below[0] = r * amp * 2 - amp;
    }
    band.topLeft[0] = above[0];
    return {above[0], below[0], random};
  }

  // Cell i. Cell<false> serves the cells before seamsFrom in a row other
  // than the last, which need not look at the last column or at row 0.
  template <bool mayBeSeam = true>
  [[gnu::always_inline]] void Cell(std::size_t i, Carry& carry) const {
    RandomSource& random = carry.random;
    const double topLeft = carry.topLeft;
    const double bottomLeft = carry.bottomLeft;
    if (mayBeSeam && lastRow) {
      below[i] = lastColumn[i] ? rowZero[0] : rowZero[i];
    } else {
      const double r = random.NextUncounted();
      below[i] = r * amp * 2 - amp;
      if (mayBeSeam && lastColumn[i]) below[i] = below[0];
    }
    const Column& column = columns[i];
    const double topRight = above[i];
    const double bottomRight = below[i];
    band.topRight[i - 1] = topRight;
    band.bottomLeft[i - 1] = bottomLeft;
    band.bottomRight[i - 1] = bottomRight;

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
    band.topLeftAfter[i - 1] = topLeftAfter;
    band.topRightAfter[i - 1] = topRightAfter;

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
    carry.topLeft = topRightAfter;
    carry.bottomLeft = bottomRightAfter;
  }

  void End(Carry& carry) const {
    if constexpr (keepsTopRow) above[points - 1] = carry.topLeft;
    below[points - 1] = carry.bottomLeft;
    if (!lastRow) carry.random.Counted(points);
  }

  Band& band;
  const std::size_t points;
  const bool lastRow;
  const bool writesBottom;
  const double amp;
  double topWeight, topComplement, bottomWeight, bottomComplement;
  double* aboveRow;
  double* belowRow;
  double* above;
  double* below;
  const double* rowZero;
  const Column* columns;
  const char* lastColumn;
  std::size_t seamsFrom;
};

template <bool keepsTopRow>
void OctaveLattice::RunBand(std::size_t j) {
  const Walk<keepsTopRow> walk(*this, j);
  auto carry = walk.Begin(random_);
  std::size_t i = 1;
  for (; !walk.lastRow && i < walk.seamsFrom; ++i) walk.template Cell<false>(i, carry);
  for (; i < walk.points; ++i) walk.Cell(i, carry);
  walk.End(carry);
  random_ = carry.random;
}

// Each cell's arithmetic waits for the cell before it, so one band leaves
// part of the core idle. Two bands go side by side instead, the lower one
// kLag cells behind: its cell i reads point i of the upper band's row, which
// the upper band's cell i + 2 writes last (or its End(), for the last
// point), and the lag keeps the store well ahead of the load. Only the last
// band can be in the last row (the rounded points strictly increase), so the
// upper one draws a value for each of its points.
void OctaveLattice::RunTwoBands(std::size_t j) {
  constexpr std::size_t kLag = 8;
  const Walk<false> upper(*this, j);
  const Walk<false> lower(*this, j + 1);
  RandomSource lowerDraws = random_;
  lowerDraws.Skip(across_.Points());
  const std::size_t points = upper.points;
  auto top = upper.Begin(random_);
  std::size_t i = 1;
  for (; i < points && i <= kLag; ++i) upper.Cell(i, top);
  auto bottom = lower.Begin(lowerDraws);
  for (; !lower.lastRow && i < upper.seamsFrom; ++i) {
    upper.Cell<false>(i, top);
    lower.Cell<false>(i - kLag, bottom);
  }
  for (; i < points; ++i) {
    upper.Cell(i, top);
    lower.Cell(i - kLag, bottom);
  }
  upper.End(top);
  for (std::size_t k = i > kLag ? i - kLag : 1; k < points; ++k) lower.Cell(k, bottom);
  lower.End(bottom);
  random_ = bottom.random;
}
