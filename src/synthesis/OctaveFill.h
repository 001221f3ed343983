// The fill: the final values of one octave's work grid, a row at a time,
// added into Heights.
#pragma once

#include <vector>

#include "OctaveLattice.h"

// Room for AddOctaveRow, reused from row to row; it grows only if it is too
// small for the octave.
struct FillScratch {
  std::vector<double> work;    // a row of the work grid, and a cell's width more
  std::vector<double> blends;  // every cell's left and right of the row
};

// Adds row y of the octave's work grid, as the plain loop leaves it, into
// heights (row y of Heights): heights[x] = Work(x, y) + heights[x]. Row y and
// every column take their values from the cell that writes them last (see
// LatticeAxis::LastWriterOf): the cell to the right and the band below keep
// a shared column and row. The band of row y must be kept.
//
// Wide cells add their final columns straight into heights. Narrow cells
// (fine octaves, at most kNarrowWidth final columns) would spend more on
// finding their columns than on the sums, so each writes Width() values
// into a row of the work grid without looking at its width, the values past
// its final columns being rewritten by the next cell, and the finished row is
// added into heights.
constexpr int kNarrowWidth = 6;
void AddOctaveRow(const OctaveLattice& lattice, int y, double* heights, FillScratch& scratch);

// Whether the octave's cells are narrow (see AddOctaveRow).
bool HasNarrowCells(const OctaveLattice& lattice);

// For narrow cells only: row y of the octave's work grid into work, which
// has room for the row and a cell's width more (Across().Width()).
void WorkRow(const OctaveLattice& lattice, int y, double* work, FillScratch& scratch);

// Adds the finished rows of several octaves into heights, in their order:
// heights[x] = works[k][x] + heights[x] for k = 0 ... count - 1, the same
// sums as one AddOctaveRow after another, with one pass over heights.
void AddWorkRows(double* heights, const double* const* works, int count, int columns);
