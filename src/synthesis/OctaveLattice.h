// One octave of the landscape before its fill: the lattice values drawn in
// order, the seam copies, and every cell's corner values as the cells before
// it left them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Grid.h"
#include "Interpolate.h"
#include "LatticeAxis.h"
#include "LatticeCells.h"
#include "RandomSource.h"

// In the plain octave loop every cell is interpolated into the work grid
// Work as soon as its bottom-right corner is placed, and reads its corners
// from Work as earlier cells and its own earlier rows left them. Only lattice
// points are ever read back (as corners, and by the seam copies), so the
// lattice pass runs the cells on the lattice points alone: it draws the
// values, makes the seam copies and writes each cell's rows and columns that
// hold lattice points, in the plain loop's order, and records the corners
// each cell reads. The fill then computes every value of Work from those
// records, with no order between cells.
//
// The pass goes band by band (band j: the cells between lattice rows j - 1
// and j). Each cell's arithmetic waits for the cell before it, and cell i of
// a band reads point i of the row above, which the band above writes last at
// its cell i + 2: so bands can go side by side on one core, each a few cells
// behind the one above (Interleave), and groups of bands on several cores,
// each group a chunk of cells behind the group above (RunGroup). A cache line
// then crosses cores once per chunk and group, never per cell or per band.
// Every way runs each cell's arithmetic in the plain loop's order on the same
// values, so every way gives the same bits.
//
// The pass can keep the corners of its last few bands only, so that its
// memory does not grow with the landscape. Passes run on threads of their
// own: the alignment keeps two passes from sharing a cache line.
class alignas(64) OctaveLattice {
 public:
  // Octave `octave` (0 is the coarsest) of a columns x rows area: 2^(octave + 2)
  // cells a side, values in [-2^(9 - octave), 2^(9 - octave)). The pass keeps
  // the corners of up to keptBands bands (at least 2). The cosine table must
  // be built. A lattice serves any number of passes over the same area.
  OctaveLattice(InterpolationState& state, int octave, int columns, int rows, int keptBands);
  // The same on the lattice of cell multiples `cells` (LatticeCells.h):
  // cells.Across x 2^(octave + 2) cells across and cells.Down x 2^(octave + 2)
  // down, the points at last x i / count; (1, 1) is the window's lattice.
  OctaveLattice(InterpolationState& state, int octave, int columns, int rows, int keptBands,
                CellMultiples cells);

  // The random draws the pass takes: one per lattice point.
  std::uint64_t Draws() const;

  // Starts the pass over, drawing from a copy of Random, and places lattice
  // row 0.
  void Start(const RandomSource& Random);
  // Runs the pass on through band `band` (if it is not there yet) on the
  // calling thread, two bands side by side. Each band reads the row the band
  // above it left, so the bands it runs and the one above them must together
  // be at most keptBands (std::logic_error otherwise); the corners of the
  // bands before them are overwritten in turn.
  void PlaceThrough(std::size_t band);

  // For the benchmarks: PlaceThrough(band) as the pass ran before its bands'
  // draws were made ahead of their cells (see LatticeDraws.h), each cell
  // drawing, converting and scaling its own value in the chain. The same
  // bits either way.
  void DrawInChain(bool inChain) { drawsInChain_ = inChain; }

  // The same with `interleave.bands` bands side by side (1 ... kMaxInterleave),
  // each `interleave.skew` cells (at least 2) behind the one above it: the
  // way the groups below run their bands, on one thread.
  struct Interleave {
    int bands;
    int skew;
  };
  static constexpr int kMaxInterleave = 8;
  void PlaceThrough(std::size_t band, Interleave interleave);

  // The pass in groups of bands, for several threads at once. Start()
  // begins it; then RunGroup(g) runs group g (bands g * shape.bands + 1 ...
  // side by side, kGroupSkew cells apart; two as the one-thread pass runs
  // them) a chunk of shape.chunk cells at a time, each chunk once the group
  // above has placed the points it reads, waiting for them. So groups must be
  // taken in order, each by a thread that runs it at once (a counter handing
  // them out does); they may run at the same time on any threads. Each group
  // is about 2 (chunk + bands) cells behind the one above, so about Points()
  // / that many groups can run at once.
  //
  // With every band kept, the corners of every band are there once all
  // groups have returned. With fewer (a whole number of groups, else
  // std::logic_error), the groups take the kept places in turn: a group's
  // corners are there from its return until Release(g) (but see
  // CornersByThread), and a group waits until the group that had its places
  // before it is released and the group after that one has read its last row.
  struct GroupShape {
    int bands;
    int chunk;
  };
  // Four bands a group, each group a chunk of 32 cells behind the one above.
  // Two bands keep one core as busy (the one-thread pass runs two), but each
  // chunk handed from core to core costs about as much as the chunk itself
  // on this kind of machine, and four bands pay it for twice the work:
  // Generate on 15 cores measured 0.76-0.85 ms against 0.79-1.06 with two.
  // (ChainBench measures the hand-over on the pass's dependency shape.)
  static constexpr GroupShape kGroupShape{4, 32};
  static constexpr int kGroupSkew = 2;
  std::size_t Groups(GroupShape shape = kGroupShape) const;
  void RunGroup(std::size_t g, GroupShape shape = kGroupShape);
  void Release(std::size_t g);
  // With fewer bands kept: gives each thread slot (ParallelSlot) room of its
  // own for the corners of one group of up to `bands` bands, which RunGroup
  // then writes there instead of into the group's kept places, and for the
  // lattice rows of the group's bands but the last, which only the group's
  // own next band reads (the kept place of the last band holds its row, for
  // the group below). A thread's cache holds its
  // room from its last group, where a kept place was last read by whichever
  // thread had it before: the finest octave's groups in Generate on 15 cores
  // measured about an eighth faster. Group g's corners are then there from
  // its return until Release(g) or until its thread runs another group of
  // this lattice, whichever comes first; the groups must run on the parallel
  // loops' threads, which ParallelSlot tells apart.
  void CornersByThread(int bands);
  // Whether group g has returned from RunGroup (its corners are all there),
  // and whether it has been released, since Start().
  bool GroupDone(std::size_t g) const {
    return reached_[g].step.load(std::memory_order_acquire) >= static_cast<int>(across_.Points());
  }
  // Whether group g has placed its first chunk of cells, since Start(): the
  // group below it can then run without waiting long.
  bool GroupBegun(std::size_t g) const {
    return reached_[g].step.load(std::memory_order_acquire) >= 0;
  }
  bool GroupReleased(std::size_t g) const {
    return released_[g].step.load(std::memory_order_acquire) != 0;
  }

  // The bands whose corners are kept (see the constructor): at least 2, at
  // most every band.
  std::size_t KeptBands() const { return kept_.size(); }

  const LatticeAxis& Across() const { return across_; }  // columns
  const LatticeAxis& Down() const { return down_; }      // rows

  // The corners that row r of band j's cells read, cell i at index i - 1: the
  // top ones as they stood before the cells' top corner row was written (for
  // the rows up to that one) or after it (the rows below), and the bottom
  // ones, which no row before a cell's last one rewrites. Band j must be one
  // of the last keptBands bands placed (std::logic_error otherwise).
  struct Corners {
    const double* topLeft;
    const double* topRight;
    const double* bottomLeft;
    const double* bottomRight;
  };
  Corners CornersOf(std::size_t j, int r) const;

 private:
  // What one cell side along the columns writes of the lattice row it is
  // in: its left corner always, its right corner if it lies inside, and the
  // point before its left corner if that rounds onto its first column. A
  // point it does not write goes to a spare place past the row's end, so that
  // the pass takes no branch that the shapes of the cells would decide.
  struct Column {
    double weightBefore, complementBefore;
    double weightLeft, complementLeft;
    double weightRight, complementRight;
    std::size_t beforeAt;  // i - 2 + kBefore, or the spare place
    bool writesRight;
  };
  // One band: the corners of its cells, cell i at index i - 1, in rows of
  // Across().Sides() values (topRightAfter is topLeft from index 1 on), and
  // its lattice row.
  struct Band {
    std::size_t j = 0;  // which band they are; 0: none yet
    double* topLeft;    // and topRight: before the top corner row
    double* topRight;
    double* topLeftAfter;  // and topRightAfter: after it
    double* topRightAfter;
    double* bottomLeft;
    double* bottomRight;
    // Lattice row j of Work, point i at index i + kBefore, and the spare place.
    double* row;
  };

  // Lattice rows are stored from index kBefore on, so that the point before
  // a side's left corner has a place even for the first sides.
  static constexpr std::size_t kBefore = 2;

  void BuildColumns(double lastX);
  // The values of a band's corners, and of its lattice row, as laid out in
  // a kept place or a thread's room: the corners, then the row.
  std::size_t CornerValues() const;
  std::size_t RowValues() const;
  double* PointCornersAt(Band& band, double* corners) const;
  // Points every kept band at its kept place.
  void PointAtKeptPlaces();
  void LayOutBands(int keptBands);
  template <bool keepsTopRow, bool kDrawsAhead>
  struct Walk;
  void CheckRoomFor(std::size_t first, std::size_t last) const;
  template <bool keepsTopRow, bool kDrawsAhead>  // keepsTopRow: true for band 1 alone
  void RunBand(std::size_t j);
  template <bool kDrawsAhead>
  RandomSource RunTwoBands(std::size_t j, const RandomSource& start, int chunk,
                           const std::atomic<int>* above, std::atomic<int>* reached);
  // Bands first ... last (at most kMaxInterleave) side by side, each band
  // `skew` steps behind the one above it, the first one's draws from
  // `start`, `chunk` steps of the first band at a time (0: all at once);
  // before each chunk waits until *above reaches the points the chunk reads,
  // and after it stores how far the last band got into *reached (both if
  // given). Returns the last band's random state.
  RandomSource RunSideBySide(std::size_t first, std::size_t last, RandomSource start, int skew,
                             int chunk, const std::atomic<int>* above,
                             std::atomic<int>* reached);
  RandomSource RunSideBySideBody(std::size_t first, std::size_t last, RandomSource start, int skew,
                                 int chunk, const std::atomic<int>* above,
                                 std::atomic<int>* reached);
  RandomSource RunSideBySideAvx2(std::size_t first, std::size_t last, RandomSource start, int skew,
                                 int chunk, const std::atomic<int>* above,
                                 std::atomic<int>* reached);
  struct BandRun;
  template <int N>
  void RunSteps(BandRun* runs, int skew, int begin, int end, int chunk,
                const std::atomic<int>* above, std::atomic<int>* reached) const;
  bool IsLastRow(std::size_t j) const;

  double amp_;
  LatticeAxis across_;
  LatticeAxis down_;
  std::vector<Column> columns_;  // columns_[i] for side i, i >= 1
  std::vector<char> lastColumn_;
  std::size_t seamsFrom_ = 0;  // the first point in the last column
  std::vector<Band> kept_;  // band j in kept_[j % kept_.size()]
  Grid bands_;              // the kept bands' corners and rows, one band a grid row
  // See CornersByThread: each thread slot's room, a band a grid row.
  Grid threadCorners_;
  int threadBands_ = 0;

  bool drawsInChain_ = false;  // see DrawInChain
  RandomSource random_;  // the next band's first draw
  std::size_t next_ = 0;  // the next band to run
  RandomSource second_;   // band 2's first draw
  // How far each group's last band has got, for the group below: the last
  // step done (-1 before Begin, the row's point count after End); and
  // whether its places are free again (see Release). Each on a cache line of
  // its own.
  struct alignas(64) Reached {
    std::atomic<int> step{-1};
  };
  std::vector<Reached> reached_;
  std::vector<Reached> released_;
  // Lattice row 0 of Work, as band 1 leaves it: the last row copies it.
  std::vector<double> first_;
};
