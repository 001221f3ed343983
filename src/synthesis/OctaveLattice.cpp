// The lattice pass of one octave: draws, seam copies and the cells' corners.
#include "OctaveLattice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>

#include "GenerateTrace.h"
#include "LatticeDraws.h"
#include "OctaveFill.h"
#include "Parallel.h"
#include "Rounding.h"

namespace {
constexpr std::size_t kCornerPadding = 64 / sizeof(double);
constexpr int kCoarsestCellsLog2 = 2;     // the first octave has 2^2 cells a side
constexpr int kLargestAmplitudeLog2 = 9;  // and its values lie in [-512, 512)
}  // namespace

namespace {
// Waits until *reached is at least `needed`: spinning, for the group above
// is normally a few cells ahead; but if it is not, sleeping until it moves
// on, so that a thread that has lost its core to another process can have
// this one.
void WaitFor(const std::atomic<int>& reached, int needed, [[maybe_unused]] int traceKind = -1,
             [[maybe_unused]] int octave = 0) {
#if GENERATE_TRACE_ON
  if (reached.load(std::memory_order_acquire) >= needed) return;
  const std::uint64_t waitStart = generate_trace::Now();
  struct Done {
    std::uint64_t start;
    int kind, octave;
    ~Done() {
      if (kind >= 0) {
        GENERATE_TRACE(static_cast<generate_trace::Kind>(kind), octave,
                       static_cast<std::int64_t>(generate_trace::Now() - start));
      }
    }
  } done{waitStart, traceKind, octave};
#endif
  constexpr int kSpins = 2048;
  int spins = 0;
  for (int now; (now = reached.load(std::memory_order_acquire)) < needed;) {
    if (++spins < kSpins) {
      SpinPause();
    } else {
      reached.wait(now, std::memory_order_acquire);
    }
  }
}
}  // namespace

#if GENERATE_TRACE_ON
#define TRACE_ABOVE generate_trace::kWaitAbove
#define TRACE_PLACES generate_trace::kWaitPlaces
#define TRACE_OCTAVE (__builtin_ctzll(across_.Sides()) - 2)
#else
#define TRACE_ABOVE -1
#define TRACE_PLACES -1
#define TRACE_OCTAVE 0
#endif

OctaveLattice::OctaveLattice(InterpolationState& state, int octave, int columns, int rows,
                             int keptBands)
    : OctaveLattice(state, octave, columns, rows, keptBands, CellMultiples{}) {}

OctaveLattice::OctaveLattice(InterpolationState& state, int octave, int columns, int rows,
                             int keptBands, CellMultiples cells)
    : amp_(std::ldexp(1.0, kLargestAmplitudeLog2 - octave)) {
  // DrawW and DrawH are single-precision values in the window.
  const double lastX = static_cast<double>(static_cast<float>(columns)) - 1;
  const double lastY = static_cast<double>(static_cast<float>(rows)) - 1;
  if (cells == CellMultiples{}) {
    const double freq = std::ldexp(1.0, octave + kCoarsestCellsLog2);
    across_.Build(state, lastX, lastX / freq, columns);
    // A square area has the same axis both ways: the same values from the
    // same inputs, built once.
    if (rows == columns) {
      down_ = across_;
    } else {
      down_.Build(state, lastY, lastY / freq, rows);
    }
  } else {
    const int freq = 1 << (octave + kCoarsestCellsLog2);
    across_.BuildDivided(state, lastX, cells.Across * freq, columns);
    down_.BuildDivided(state, lastY, cells.Down * freq, rows);
  }
  BuildColumns(lastX);
  LayOutBands(keptBands);
}

void OctaveLattice::BuildColumns(double lastX) {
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
}

void OctaveLattice::LayOutBands(int keptBands) {
  kept_.resize(std::min<std::size_t>(std::max(keptBands, 2), down_.Sides()));
  // The pass stores into the rows of a band's corners at once. Rows a power
  // of two apart (512 cells: 4 kB) would fall into the same sets of the
  // cache and evict each other, so each row is a cache line longer. A cell's
  // top left corner before its top row is written is the top right corner
  // the cell before it left, so those two share a row, one place apart. The
  // band's lattice row follows its corners.
  bands_ = Grid(static_cast<int>(CornerValues() + RowValues()), static_cast<int>(kept_.size()));
  PointAtKeptPlaces();
  first_.resize(RowValues());
  // The pass can go in groups, down to one band each.
  reached_ = std::vector<Reached>(down_.Sides());
  released_ = std::vector<Reached>(down_.Sides());
}

std::size_t OctaveLattice::CornerValues() const {
  return 5 * (across_.Sides() + kCornerPadding);
}
std::size_t OctaveLattice::RowValues() const {
  return across_.Points() + kBefore + 1;  // the last: the spare place
}

void OctaveLattice::PointAtKeptPlaces() {
  for (std::size_t at = 0; at < kept_.size(); ++at) {
    kept_[at].row = PointCornersAt(kept_[at], bands_.Row(static_cast<int>(at)));
  }
}

// Points the band's corners at five rows of values from `corners` on, each a
// cache line longer than a band's cells; returns where they end.
double* OctaveLattice::PointCornersAt(Band& band, double* corners) const {
  const std::size_t stride = across_.Sides() + kCornerPadding;
  for (double** values : {&band.topLeft, &band.topRight, &band.topLeftAfter, &band.bottomLeft,
                          &band.bottomRight}) {
    *values = corners;
    corners += stride;
  }
  band.topRightAfter = band.topLeft + 1;
  return corners;
}

void OctaveLattice::CornersByThread(int bands) {
  if (kept_.size() == down_.Sides() || bands < 1) return;
  threadBands_ = std::min(bands, kMaxInterleave);
  // A band's corners and then its lattice row, as in the kept places.
  threadCorners_ =
      Grid(static_cast<int>(CornerValues() + RowValues()), ParallelSlots() * threadBands_);
}

std::uint64_t OctaveLattice::Draws() const {
  return static_cast<std::uint64_t>(across_.Points()) * down_.Points();
}

void OctaveLattice::Start(const RandomSource& Random) {
  for (Band& band : kept_) band.j = 0;
  // Groups may have left the kept places' corners and rows in the threads'
  // rooms.
  if (!threadCorners_.Empty()) PointAtKeptPlaces();
  // Row 0: its draws, and the last column's seam copy of its first point.
  const std::size_t points = across_.Points();
  double* first = first_.data() + kBefore;
  RandomSource random = Random;
  for (std::size_t i = 0; i < points; ++i) {
    const double r = random.Next();
    first[i] = r * amp_ * 2 - amp_;
  }
  random_ = random;
  second_ = random;
  second_.Skip(points);  // band 1 is never the last row
  for (std::size_t i = seamsFrom_; i < points; ++i) {
    if (lastColumn_[i]) first[i] = first[0];
  }
  next_ = 1;
  for (Reached& reached : reached_) reached.step.store(-1, std::memory_order_relaxed);
  for (Reached& released : released_) released.step.store(0, std::memory_order_relaxed);
}

void OctaveLattice::CheckRoomFor(std::size_t first, std::size_t last) const {
  if (last - first + 1 + (first > 1 ? 1 : 0) > kept_.size()) {
    throw std::logic_error("bands " + std::to_string(first) + " ... " + std::to_string(last) +
                           " do not fit in the " + std::to_string(kept_.size()) + " kept");
  }
}

void OctaveLattice::PlaceThrough(std::size_t band) {
  const std::size_t first = next_;
  const std::size_t last = std::min(band, down_.Sides());
  if (first > last) return;
  CheckRoomFor(first, last);
  if (first == 1) drawsInChain_ ? RunBand<true, false>(next_++) : RunBand<true, true>(next_++);
  for (; next_ + 1 <= last; next_ += 2) {
    random_ = RunSideBySide(next_, next_ + 1, random_, kGroupSkew, 0, nullptr, nullptr);
  }
  if (next_ <= last) drawsInChain_ ? RunBand<false, false>(next_++) : RunBand<false, true>(next_++);
}

void OctaveLattice::PlaceThrough(std::size_t band, Interleave interleave) {
  const std::size_t first = next_;
  const std::size_t last = std::min(band, down_.Sides());
  if (first > last) return;
  CheckRoomFor(first, last);
  if (interleave.bands < 1 || interleave.bands > kMaxInterleave || interleave.skew < 2) {
    throw std::logic_error("bands cannot go " + std::to_string(interleave.bands) +
                           " side by side, " + std::to_string(interleave.skew) + " cells apart");
  }
  if (first == 1) RunBand<true, true>(next_++);
  while (next_ <= last) {
    const std::size_t end = std::min(last, next_ + interleave.bands - 1);
    // One chunk: nothing to wait for.
    random_ = RunSideBySide(next_, end, random_, interleave.skew, 0, nullptr, nullptr);
    next_ = end + 1;
  }
}

std::size_t OctaveLattice::Groups(GroupShape shape) const {
  return (down_.Sides() + shape.bands - 1) / shape.bands;
}

void OctaveLattice::RunGroup(std::size_t g, GroupShape shape) {
  const std::size_t bands = static_cast<std::size_t>(shape.bands);
  const bool allKept = kept_.size() == down_.Sides();
  if (shape.bands < 1 || shape.bands > kMaxInterleave || shape.chunk < 1 ||
      (!allKept && kept_.size() % bands != 0)) {
    throw std::logic_error("groups of " + std::to_string(shape.bands) + " bands (1 ... " +
                           std::to_string(kMaxInterleave) + ") do not fit in the " +
                           std::to_string(kept_.size()) + " bands kept");
  }
  const std::size_t turn = kept_.size() / bands;  // groups before this one's places come round
  if (!allKept && g >= turn) {
    WaitFor(released_[g - turn].step, 1, TRACE_PLACES, TRACE_OCTAVE);
    WaitFor(reached_[g - turn + 1].step, static_cast<int>(across_.Points()), TRACE_PLACES,
            TRACE_OCTAVE);
  }
  const std::size_t last = std::min(down_.Sides(), (g + 1) * bands);
  std::size_t first = g * bands + 1;
  // The group's corners into its thread's room, if it has one (see
  // CornersByThread), else into the kept places; and the lattice rows of its
  // bands but the last, which only the group's own bands read, as well. The
  // last one's row stays in its kept place for the group below, which reads
  // that place's row at once: so it is never rewritten there while a pass
  // runs, but for the last group's last band, which no group reads, if an
  // earlier group left that place's row in a room.
  if (!allKept && !threadCorners_.Empty()) {
    const int slot = ParallelSlot();
    const bool inRoom = shape.bands <= threadBands_ && slot < threadCorners_.Rows() / threadBands_;
    for (std::size_t j = first; j <= last; ++j) {
      const int place = static_cast<int>(j % kept_.size());
      double* const row = PointCornersAt(
          kept_[place], inRoom ? threadCorners_.Row(slot * threadBands_ + static_cast<int>(j - first))
                               : bands_.Row(place));
      double* const keptRow = bands_.Row(place) + CornerValues();
      if (inRoom && j < last) {
        kept_[place].row = row;
      } else if (kept_[place].row != keptRow) {
        kept_[place].row = keptRow;
      }
    }
  }
  if (first == 1) {
    // Band 1 alone, whole: it also rewrites row 0, which the last row copies.
    RunBand<true, true>(1);
    first = 2;
  }
  std::atomic<int>& reached = reached_[g].step;
  if (first > last) {
    reached.store(static_cast<int>(across_.Points()), std::memory_order_release);
    reached.notify_all();
    return;
  }
  RandomSource start = second_;
  start.Skip(static_cast<std::uint64_t>(first - 2) * across_.Points());
  const std::atomic<int>* above = g > 0 ? &reached_[g - 1].step : nullptr;
  RunSideBySide(first, last, start, kGroupSkew, shape.chunk, above, &reached);
  if (last == down_.Sides()) next_ = last + 1;
}

void OctaveLattice::Release(std::size_t g) {
  released_[g].step.store(1, std::memory_order_release);
  released_[g].step.notify_all();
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
// Prepare() draws the row's values, Begin() places the row's first point,
// Cell(i) runs cell i (1 <= i < points, in order) and End() places the last
// point.
template <bool keepsTopRow, bool kDrawsAhead>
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

  // Prepare() draws the row's first value and, with kDrawsAhead, the values
  // of its points before seamsFrom at once (see LatticeDraws.h), and with
  // each value the cell's bottom right corner and the products of the value
  // that the cell takes. They wait for the cell in the places that the cell
  // itself writes: the value in the row, the products in the cell's top
  // corners after its top row is written. None of it reads the row above, so
  // a band can prepare before the band above has got anywhere. Returns the
  // random state for Begin(); the draws of the points from seamsFrom on
  // follow from it. (The last row draws nothing.)
  RandomSource Prepare(const RandomSource& from) const {
    RandomSource random = from;
    if (lastRow) return random;
    below[0] = Value(random.NextBitsUncounted());
    const std::size_t drawn = std::min(seamsFrom, points);
    if (kDrawsAhead && drawn > 1) {
      DrawLatticeRow(random, drawn - 1, drawScale, amp,
                     {below + 1, band.bottomRight, topWeight, band.topLeftAfter, bottomWeight,
                      writesBottom ? band.topRightAfter : nullptr});
    }
    return random;
  }

  Carry Begin(const RandomSource& prepared) const {
    if (lastRow) below[0] = rowZero[0];
    band.topLeft[0] = above[0];
    return {above[0], below[0], prepared};
  }

  // Cell i. Cell<false> serves the cells before seamsFrom in a row other
  // than the last, which need not look at the last column or at row 0.
  // kBottom 0 or 1 says whether the band writes its bottom corner row, where
  // the caller has asked already (-1: the cell asks).
  template <bool mayBeSeam = true, int kBottom = -1>
  [[gnu::always_inline]] void Cell(std::size_t i, Carry& carry) const {
    const bool bottom = kBottom < 0 ? writesBottom : kBottom == 1;
    RandomSource& random = carry.random;
    const double topLeft = carry.topLeft;
    const double bottomLeft = carry.bottomLeft;
    // Whether Prepare() has drawn this point.
    const bool drawn = kDrawsAhead && (!mayBeSeam || (!lastRow && i < seamsFrom));
    if (!drawn) {
      if (mayBeSeam && lastRow) {
        below[i] = lastColumn[i] ? rowZero[0] : rowZero[i];
      } else {
        below[i] = Value(random.NextBitsUncounted());
        if (mayBeSeam && lastColumn[i]) below[i] = below[0];
      }
      band.bottomRight[i - 1] = below[i];
    }
    const Column& column = columns[i];
    const double topRight = above[i];
    const double bottomRight = below[i];
    // The bottom right corner times the row weights: Prepare() has left them
    // where the cell's top corners go, read before the cell writes those.
    const double topWeighted = drawn ? band.topLeftAfter[i - 1] : topWeight * bottomRight;
    const double bottomWeighted =
        !bottom ? 0 : drawn ? band.topRightAfter[i - 1] : bottomWeight * bottomRight;
    band.topRight[i - 1] = topRight;
    band.bottomLeft[i - 1] = bottomLeft;

    const double left = topComplement * topLeft + topWeight * bottomLeft;
    const double right = topComplement * topRight + topWeighted;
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
    if (bottom) {
      const double left2 = bottomComplement * topLeftAfter + bottomWeight * bottomLeft;
      const double right2 = bottomComplement * topRightAfter + bottomWeighted;
      belowRow[column.beforeAt] = column.complementBefore * left2 + column.weightBefore * right2;
      below[i - 1] = column.complementLeft * left2 + column.weightLeft * right2;
      if (column.writesRight) {
        bottomRightAfter = column.complementRight * left2 + column.weightRight * right2;
      }
    }
    carry.topLeft = topRightAfter;
    carry.bottomLeft = bottomRightAfter;
  }

  // A lattice value, r amp 2 - amp for the draw r = bits 2^-24. The draw has
  // 24 bits and amp is a power of two, so r amp 2 is exact and equals bits
  // times the power of two amp 2^-23: one conversion and one multiply, with
  // the same bits.
  [[gnu::always_inline]] double Value(std::uint32_t bits) const {
    return static_cast<double>(bits) * drawScale - amp;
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
  const double drawScale = amp * 0x1p-23;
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

template <bool keepsTopRow, bool kDrawsAhead>
void OctaveLattice::RunBand(std::size_t j) {
  const Walk<keepsTopRow, kDrawsAhead> walk(*this, j);
  auto carry = walk.Begin(walk.Prepare(random_));
  std::size_t i = 1;
  for (; !walk.lastRow && i < walk.seamsFrom; ++i) walk.template Cell<false>(i, carry);
  for (; i < walk.points; ++i) walk.Cell(i, carry);
  walk.End(carry);
  random_ = carry.random;
}

// Two bands side by side, the lower one kLag cells behind, its cells
// written out as two plain chains, which the compiler keeps in registers:
// the cells' multiplies fill one core by then (four or eight bands side by
// side, as RunSideBySide runs them, measured slower on one core). Only the
// last band can be in the last row (the rounded points strictly increase),
// so the upper one draws a value for each of its points. The upper band's
// steps (0 Begin, 1 ... points - 1 its cells, points End) go `chunk` at a
// time (0: all at once), each chunk once *above (if given) has reached the
// points it reads; after each, *reached (if given) learns how far the lower
// band got. Returns the lower band's random state. (RunSideBySide runs it
// for two bands, so that it is built twice with it.)
template <bool kDrawsAhead>
inline __attribute__((always_inline)) RandomSource OctaveLattice::RunTwoBands(
    std::size_t j, const RandomSource& start, int chunk, const std::atomic<int>* above,
    std::atomic<int>* reached) {
  constexpr std::size_t kLag = 8;
  const Walk<false, kDrawsAhead> upper(*this, j);
  const Walk<false, kDrawsAhead> lower(*this, j + 1);
  RandomSource lowerDraws = start;
  lowerDraws.Skip(across_.Points());
  const std::size_t points = upper.points;
  const std::size_t step = chunk > 0 ? static_cast<std::size_t>(chunk) : points + kLag + 1;
  std::size_t i = 1;  // the upper band's next cell
  // Before the upper band's steps up to `end` (exclusive): the points they
  // read. After the lower band's steps up to `done` (exclusive): how far.
  // The points of the row above come from another core: once they are
  // there, all of a chunk's cache lines are asked for at once rather than
  // one miss after another.
  const auto waitBefore = [&](std::size_t end) {
    if (!above) return;
    WaitFor(*above, static_cast<int>(std::min(end - 1 + 2, points)), TRACE_ABOVE, TRACE_OCTAVE);
    for (std::size_t p = std::min(i, points); p < std::min(end + 2, points); p += 8) {
      __builtin_prefetch(upper.above + p);
    }
  };
  const auto tell = [&](std::size_t done) {
    if (reached) {
      reached->store(static_cast<int>(std::min(done - 1, points)), std::memory_order_release);
      reached->notify_all();
    }
  };
  // Both rows' draws before the first wait.
  const RandomSource upperDrawn = upper.Prepare(start);
  const RandomSource lowerDrawn = lower.Prepare(lowerDraws);
  waitBefore(std::min(points, kLag + 1));
  auto top = upper.Begin(upperDrawn);
  for (; i < points && i <= kLag; ++i) upper.Cell(i, top);
  auto bottom = lower.Begin(lowerDrawn);
  // Chunk by chunk while both are inside their rows.
  const std::size_t plainEnd = lower.lastRow ? i : std::max(i, upper.seamsFrom);
  while (i < plainEnd) {
    const std::size_t end = std::min(plainEnd, i + step);
    waitBefore(end);
    // Whether each band writes its bottom row, asked once a chunk.
    const auto cells = [&]<int kUpper, int kLower>() __attribute__((always_inline)) {
      for (; i < end; ++i) {
        upper.template Cell<false, kUpper>(i, top);
        lower.template Cell<false, kLower>(i - kLag, bottom);
      }
    };
    if (upper.writesBottom) {
      if (lower.writesBottom) {
        cells.template operator()<1, 1>();
      } else {
        cells.template operator()<1, 0>();
      }
    } else if (lower.writesBottom) {
      cells.template operator()<0, 1>();
    } else {
      cells.template operator()<0, 0>();
    }
    tell(i - kLag);
  }
  waitBefore(points + 1);
  for (; i < points; ++i) {
    upper.Cell(i, top);
    lower.Cell(i - kLag, bottom);
  }
  upper.End(top);
  for (std::size_t k = i > kLag ? i - kLag : 1; k < points; ++k) lower.Cell(k, bottom);
  lower.End(bottom);
  tell(points + 1);
  return bottom.random;
}

// A band's steps: 0 is Begin(), 1 ... points - 1 its cells, points End().
// Step p of a band reads the row above as the band above leaves it at its
// step p + 2 (its End() for the last points), so each band goes at least two
// steps behind the one above. Bands side by side take a step each in turn,
// top to bottom: their chains of arithmetic are independent of each other,
// so the core runs them at once.
struct OctaveLattice::BandRun {
  std::optional<Walk<false, true>> walk;
  Walk<false, true>::Carry carry;
  RandomSource start;
};

// Steps begin ... end - 1 of the first of N runs; run k is at step t - k skew
// when the first is at t. Between the first and the last steps of the runs,
// where every run is inside its row and none is in the last row or the last
// column, the steps take no test at all. The carries stay in registers.
// Chunk by chunk, if `above` is given, the first run waits until the band
// above has placed the points the chunk reads; after each chunk `reached`
// (if given) learns how far the last run got.
template <int N>
void OctaveLattice::RunSteps(BandRun* runs, int skew, int begin, int end, int chunk,
                             const std::atomic<int>* above, std::atomic<int>* reached) const {
  using Carry = Walk<false, true>::Carry;
  const int points = static_cast<int>(across_.Points());
  // Copies of the walks whose addresses go nowhere: the compiler can then
  // keep their fields in registers across the cells' stores.
  const auto copies = [&]<int... K>(std::integer_sequence<int, K...>) {
    return std::array<Walk<false, true>, N>{*runs[K].walk...};
  };
  const std::array<Walk<false, true>, N> walks = copies(std::make_integer_sequence<int, N>());
  // Copied, never made empty: an empty RandomSource seeds itself out of
  // line, which would take the carries' addresses and keep them in memory.
  const auto carries = [&]<int... K>(std::integer_sequence<int, K...>) {
    return std::array<Carry, N>{runs[K].carry...};
  };
  std::array<Carry, N> carry = carries(std::make_integer_sequence<int, N>());
  bool lastRow = false;
  for (int k = 0; k < N; ++k) lastRow = lastRow || walks[k].lastRow;
  const int seamsFrom = static_cast<int>(seamsFrom_);
  // Step p of run k, whatever it is (k a constant, so that the carries can
  // stay in registers).
  const auto one = [&]<int k>(int p) __attribute__((always_inline)) {
    if (p < 0 || p > points) return;
    if (p == 0) {
      carry[k] = walks[k].Begin(runs[k].start);
    } else if (p == points) {
      walks[k].End(carry[k]);
    } else if (!walks[k].lastRow && p < seamsFrom) {
      walks[k].template Cell<false>(static_cast<std::size_t>(p), carry[k]);
    } else {
      walks[k].Cell(static_cast<std::size_t>(p), carry[k]);
    }
  };
  const auto checked = [&]<int... K>(std::integer_sequence<int, K...>, int t)
                           __attribute__((always_inline)) {
    (one.template operator()<K>(t - K * skew), ...);
  };
  const auto fast = [&]<int... K>(std::integer_sequence<int, K...>, int t)
                        __attribute__((always_inline)) {
    (walks[K].template Cell<false>(static_cast<std::size_t>(t - K * skew), carry[K]), ...);
  };
  const auto bands = std::make_integer_sequence<int, N>();
  for (int chunkBegin = begin; chunkBegin < end; chunkBegin += chunk) {
    const int chunkEnd = std::min(end, chunkBegin + chunk);
    if (above) WaitFor(*above, std::min(chunkEnd - 1 + 2, points), TRACE_ABOVE, TRACE_OCTAVE);
    const int fastBegin = std::clamp(1 + (N - 1) * skew, chunkBegin, chunkEnd);
    const int fastEnd = lastRow ? fastBegin : std::clamp(seamsFrom, fastBegin, chunkEnd);
    int t = chunkBegin;
    for (; t < fastBegin; ++t) checked(bands, t);
    for (; t < fastEnd; ++t) fast(bands, t);
    for (; t < chunkEnd; ++t) checked(bands, t);
    if (reached) {
      reached->store(std::min(chunkEnd - 1 - (N - 1) * skew, points), std::memory_order_release);
      reached->notify_all();
    }
  }
  for (int k = 0; k < N; ++k) runs[k].carry = carry[k];
}

// The bands side by side (and so the two chains) are compiled twice: for
// the baseline processor and, where the fill takes AVX2 lanes
// (FillUsesWideLanes), for AVX2. The cells are scalar doubles either way;
// the AVX2 build's three-operand instructions need no register copies before
// each multiply, about a sixth of the loop's instructions, and no fused
// multiply-add is ever made (AVX2 does not include it and -ffp-contract=off
// holds), so both give the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MARKVIDD_AVX2_LATTICE 1
__attribute__((target("avx2"), flatten)) RandomSource OctaveLattice::RunSideBySideAvx2(
    std::size_t first, std::size_t last, RandomSource start, int skew, int chunk,
    const std::atomic<int>* above, std::atomic<int>* reached) {
  return RunSideBySideBody(first, last, start, skew, chunk, above, reached);
}
#endif

RandomSource OctaveLattice::RunSideBySide(std::size_t first, std::size_t last,
                                          RandomSource start, int skew, int chunk,
                                          const std::atomic<int>* above,
                                          std::atomic<int>* reached) {
#ifdef MARKVIDD_AVX2_LATTICE
  if (FillUsesWideLanes()) {
    return RunSideBySideAvx2(first, last, start, skew, chunk, above, reached);
  }
#endif
  return RunSideBySideBody(first, last, start, skew, chunk, above, reached);
}

inline __attribute__((always_inline)) RandomSource OctaveLattice::RunSideBySideBody(
    std::size_t first, std::size_t last, RandomSource start, int skew, int chunk,
    const std::atomic<int>* above, std::atomic<int>* reached) {
  const int bands = static_cast<int>(last - first + 1);
  if (bands == 2) {
    return drawsInChain_ ? RunTwoBands<false>(first, start, chunk, above, reached)
                         : RunTwoBands<true>(first, start, chunk, above, reached);
  }
  const int points = static_cast<int>(across_.Points());
  BandRun runs[kMaxInterleave];
  for (int k = 0; k < bands; ++k) {
    runs[k].walk.emplace(*this, first + k);
    // The bands' draws before the first wait for the band above.
    runs[k].start = runs[k].walk->Prepare(start);
    start.Skip(static_cast<std::uint64_t>(points));  // only the last band can be the last row
  }
  // The first band's steps after which the last band is done.
  const int steps = points + 1 + (bands - 1) * skew;
  const int c = chunk > 0 ? chunk : steps;
  switch (bands) {
    case 1: RunSteps<1>(runs, skew, 0, steps, c, above, reached); break;
    case 2: RunSteps<2>(runs, skew, 0, steps, c, above, reached); break;
    case 3: RunSteps<3>(runs, skew, 0, steps, c, above, reached); break;
    case 4: RunSteps<4>(runs, skew, 0, steps, c, above, reached); break;
    case 5: RunSteps<5>(runs, skew, 0, steps, c, above, reached); break;
    case 6: RunSteps<6>(runs, skew, 0, steps, c, above, reached); break;
    case 7: RunSteps<7>(runs, skew, 0, steps, c, above, reached); break;
    default: RunSteps<8>(runs, skew, 0, steps, c, above, reached); break;
  }
  return runs[bands - 1].carry.random;
}
