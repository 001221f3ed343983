// The fill: the final values of every octave's work grid, a row at a time,
// added into Heights in octave order.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "Grid.h"
#include "OctaveLattice.h"

// The octaves a fill adds, coarsest first: all of a landscape's, or some
// consecutive ones of them.
using OctaveLattices = std::span<const std::unique_ptr<OctaveLattice>>;

// Starts every octave's pass at its own place in the sequence of draws: each
// octave's draws follow those of the octaves before it. Random moves on past
// them all.
void StartPasses(OctaveLattices lattices, RandomSource& Random);

// Room for FillRows, made before the fill on the thread that starts it (see
// FillScratchFor) and reused from row to row.
struct FillScratch {
  // For each of kFillRows rows, octave after octave: every cell's left of the
  // row, then its right, each with room past its end for the widest group of
  // columns' values (eight).
  std::vector<double> blends;
};

// Scratch large enough for FillRows over these octaves' lattices.
FillScratch FillScratchFor(OctaveLattices lattices);

// Adds rows begin ... end - 1 of the octaves' work grids, as the plain loop
// leaves them, into the same rows of Heights, in octave order:
// Heights(x, y) = Work_k(x, y) + Heights(x, y) for k = 0, 1, ... Every
// value of Work is (1 - wx) left + wx right, where the cell that writes the
// column and row last (the cell to the right and the band below keep a shared
// column and row; see LatticeAxis::LastWriterOf) gives the column weight wx
// and, for the row, the blends left and right of its corners. So a row of
// Work needs no cells: each column takes its own weights and its cell's
// left and right. The columns go in groups of four (or eight), and each
// group's rows are summed over all octaves in registers, in that order, so
// that Heights is read and stored once.
// The bands of these rows must be kept.
//
// kFillRows rows at a time share the loads of the columns' weights and cells;
// rows left over from whole groups go one at a time.
constexpr int kFillRows = 4;
void FillRows(OctaveLattices lattices, Grid& Heights,
              int begin, int end, FillScratch& scratch);
// The same into a grid that holds only some rows of the area, from row
// heldFrom on: row y goes into Rows.Row(y - heldFrom).
void FillRowsHeldFrom(OctaveLattices lattices, Grid& Rows, int heldFrom, int begin, int end,
                      FillScratch& scratch);

// The lanes the fill computes with: eight doubles an instruction (AVX-512)
// or four (AVX2) where the processor has them, two (SSE2, or the browser's
// lanes) otherwise. The lanes are ordinary IEEE operations in the same
// order, so all give the same bits. For the tests: FillLanes::Avx2 makes this
// processor run the AVX2 code at most, and FillLanes::Portable the portable
// code, as one without them would.
enum class FillLanes { Widest, Avx2, Portable };
void SetFillLanes(FillLanes lanes);
// The code the fill runs now, for the lanes chosen on this processor.
enum class FillPath { Portable, Avx2, Avx512 };
FillPath FillPathRunning();
// Whether lanes of four doubles or wider run now.
bool FillUsesWideLanes();
// For the tests: each choice of lanes that runs a path of its own on this
// processor, widest first (FillLanes::Portable always among them).
std::vector<FillLanes> DistinctFillLanes();
// The lanes chosen while it lives; the widest again afterwards.
struct ChosenFillLanes {
  explicit ChosenFillLanes(FillLanes lanes) { SetFillLanes(lanes); }
  ~ChosenFillLanes() { SetFillLanes(FillLanes::Widest); }
  ChosenFillLanes(const ChosenFillLanes&) = delete;
  ChosenFillLanes& operator=(const ChosenFillLanes&) = delete;
};
