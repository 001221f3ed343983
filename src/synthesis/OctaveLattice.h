// One octave of the landscape before its fill: the lattice values drawn in
// order, the seam copies, and every cell's corner values as the cells before
// it left them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Grid.h"
#include "Interpolate.h"
#include "LatticeAxis.h"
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
// and j) and keeps the corners of its last few bands only, so that its memory
// does not grow with the landscape. Each pass runs on its own thread: the
// alignment keeps two passes from sharing a cache line.
class alignas(64) OctaveLattice {
 public:
  // Octave `octave` (0 is the coarsest) of a columns x rows area: 2^(octave + 2)
  // cells a side, values in [-2^(9 - octave), 2^(9 - octave)). The pass keeps
  // the corners of up to keptBands bands (at least 2). The cosine table must
  // be built. A lattice serves any number of passes over the same area.
  OctaveLattice(InterpolationState& state, int octave, int columns, int rows, int keptBands);

  // The random draws the pass takes: one per lattice point.
  std::uint64_t Draws() const;

  // Starts the pass over, drawing from a copy of Random, and places lattice
  // row 0.
  void Start(const RandomSource& Random);
  // Runs the pass on through band `band` (if it is not there yet). Each band
  // reads the row the band above it left, so the bands it runs and the one
  // above them must together be at most keptBands (std::logic_error
  // otherwise); the corners of the bands before them are overwritten in turn.
  void PlaceThrough(std::size_t band);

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

  template <bool keepsTopRow>
  struct Walk;
  template <bool keepsTopRow>  // true for band 1 alone
  void RunBand(std::size_t j);
  void RunTwoBands(std::size_t j);  // bands j and j + 1
  bool IsLastRow(std::size_t j) const;

  double amp_;
  LatticeAxis across_;
  LatticeAxis down_;
  std::vector<Column> columns_;  // columns_[i] for side i, i >= 1
  std::vector<char> lastColumn_;
  std::size_t seamsFrom_ = 0;  // the first point in the last column
  std::vector<Band> kept_;  // band j in kept_[j % kept_.size()]
  Grid bands_;              // the kept bands' corners and rows, one band a grid row

  RandomSource random_;  // the next band's first draw
  std::size_t next_ = 0;  // the next band to run
  // Lattice row 0 of Work, as band 1 leaves it: the last row copies it.
  std::vector<double> first_;
};
