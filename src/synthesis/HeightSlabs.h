// HeightSlabs: a landscape's heights made down the area a slab of rows at a
// time, for callers that never hold the whole grid (the render tool's
// streamed outputs).
#pragma once

#include <memory>
#include <vector>

#include "Generate.h"
#include "Grid.h"
#include "Interpolate.h"
#include "OctaveFill.h"
#include "OctaveLattice.h"
#include "RandomSource.h"

// The same schedule as Generate's slabs: every octave's lattice pass runs on
// only as far as the rows asked for need, keeping the corners of a few bands,
// and the rows are filled from them on all cores. So the rows equal
// Generate's and PlainGenerate's bit for bit, and the memory grows with the
// width and the slab, never with the area.
class HeightSlabs {
 public:
  // Reseeds Random with secondsSinceMidnight and starts every octave's pass
  // at its place in the draws; Random then stands where Generate leaves it.
  // The area is checked as Generate checks it (std::invalid_argument).
  // A slab (one Make call, with the slab placed beside it) holds at most
  // slabRows rows.
  HeightSlabs(InterpolationState& state, RandomSource& Random, float secondsSinceMidnight,
              int columns, int rows, int octaves, int slabRows);
  ~HeightSlabs();
  HeightSlabs(const HeightSlabs&) = delete;
  HeightSlabs& operator=(const HeightSlabs&) = delete;

  // Rows first ... end - 1 of the heights into Rows, row y at
  // Rows.Row(y - heldFrom), set to zero first. Calls go down the area: each
  // first at least the previous call's end (rows may be left out). While the
  // rows are filled, the lattice rows that rows end ... nextEnd - 1 need are
  // placed, for the next call (nextEnd <= end: none).
  void Make(int first, int end, Grid& Rows, int heldFrom, int nextEnd = 0);

 private:
  // Places every octave's lattice through the band that row `row` reads.
  void PlaceThroughRow(int row);

  int columns_;
  int rows_;
  int slabRows_;
  std::vector<std::unique_ptr<OctaveLattice>> lattices_;
  std::vector<std::size_t> placed_;  // the last band placed, by octave
  std::vector<FillScratch> scratch_;  // one per thread slot
};
