// HeightSlabs: a landscape's heights made down the area a slab of rows at a
// time, for callers that never hold the whole grid (the render tool's
// streamed outputs).
#pragma once

#include <memory>
#include <vector>

#include "Generate.h"
#include "Grid.h"
#include "Interpolate.h"
#include "LatticeCells.h"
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
  // The passes keep the corners of the bands that any keptRows consecutive
  // rows read (and no more: the memory grows with it).
  // The lattice is that of the cell multiples `cells` (LatticeCells.h; they
  // are checked as CheckCellMultiples does), the window's by default.
  HeightSlabs(InterpolationState& state, RandomSource& Random, float secondsSinceMidnight,
              int columns, int rows, int octaves, int keptRows, CellMultiples cells = {});
  ~HeightSlabs();
  HeightSlabs(const HeightSlabs&) = delete;
  HeightSlabs& operator=(const HeightSlabs&) = delete;

  // Places every octave's lattice rows through those that row `row` reads,
  // on from where the last call left them (rows may be skipped).
  void PlaceThrough(int row);

  // Rows first ... end - 1 of the heights into Rows, row y at
  // Rows.Row(y - heldFrom), set to zero first, on all cores. Their lattice
  // rows must be placed, and no later rows than keptRows past `first`. Fill
  // calls may run at the same time as each other and as PlaceThrough.
  void Fill(int first, int end, Grid& Rows, int heldFrom);
  // The same, adding the octaves onto the rows as they are (Heights(x, y) =
  // Work_k(x, y) + Heights(x, y) in octave order, as Generate adds them).
  void Add(int first, int end, Grid& Rows, int heldFrom);

  // Places through row end - 1 and fills first ... end - 1, while the
  // lattice rows for rows end ... nextEnd - 1 are placed (nextEnd <= end:
  // none); nextEnd - first must be at most keptRows.
  void Make(int first, int end, Grid& Rows, int heldFrom, int nextEnd = 0);

 private:
  int KeptBands(int octave) const;
  // Fill (fromZero) or Add.
  void AddRows(int first, int end, Grid& Rows, int heldFrom, bool fromZero);

  int columns_;
  int rows_;
  int keptRows_;
  CellMultiples cells_;
  std::vector<std::unique_ptr<OctaveLattice>> lattices_;
  std::vector<std::size_t> placed_;  // the last band placed, by octave
  std::vector<FillScratch> scratch_;  // one per thread slot
};
