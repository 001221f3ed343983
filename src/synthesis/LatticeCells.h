// LatticeCells: lattices whose cells are as near square as whole cells allow
// on an area that is not square.
//
// The window's lattice has 2^(k + 2) cells in octave k along each side, so
// on a wide area its cells are wide. With cell multiples (a, d) octave k has
// a x 2^(k + 2) cells across and d x 2^(k + 2) down: the shorter side keeps
// the window's count and the longer one takes the whole multiple that makes
// the cells nearest to square while every finest cell stays at least one
// pixel wide. GenerateCells is the octave loop of PlainGenerate with the two
// counts: lattice point i of n along a side lies at last x i / n (which is
// the window loop's running sum i x (last / n) wherever n is a power of
// two), the last column and row still repeat the first, so the landscape
// joins at its edges as the window's does.
#pragma once

#include <cstdint>

#include "Grid.h"
#include "Interpolate.h"
#include "RandomSource.h"
#include "Status.h"

struct CellMultiples {
  int Across = 1;
  int Down = 1;
  bool operator==(const CellMultiples&) const = default;
};

// The multiples of near-square cells on a width x height area for `octaves`
// octaves: the longer side's multiple is round((long - 1) / (short - 1)),
// ties to even, at least 1 and at most what keeps its finest cells at least
// one pixel wide; the shorter side's is 1. A square area gives (1, 1).
CellMultiples SquareCellMultiples(int width, int height, int octaves);

// The draws the octaves take on such a lattice: (a 2^(k + 2) + 1) x
// (d 2^(k + 2) + 1) in octave k. With (1, 1), OctaveDraws(octaves).
std::uint64_t OctaveDraws(int octaves, CellMultiples cells);

// Throws std::invalid_argument, in one line, for multiples below 1 or that
// would make a finest cell of `octaves` octaves narrower than one pixel on a
// columns x rows area.
void CheckCellMultiples(int columns, int rows, int octaves, CellMultiples cells);

// The definition: reseeds Random and adds the octaves on the lattice of
// `cells` to Heights, with the status texts of Generate, as PlainGenerate's
// loop with two cell counts; with (1, 1) it is PlainGenerate bit for bit.
// Throws std::invalid_argument when a finest cell would be narrower than one
// pixel or the area is too small for the octaves (CheckDrawingArea).
void PlainGenerateCells(Grid& Heights, InterpolationState& state, RandomSource& Random,
                        float secondsSinceMidnight, const StatusSink& PutText, int octaves,
                        CellMultiples cells);

// The same, made by Generate where the lattice is the window's (1, 1), and
// otherwise by the lattice passes and the fill slab by slab (HeightSlabs).
void GenerateCells(Grid& Heights, InterpolationState& state, RandomSource& Random,
                   float secondsSinceMidnight, const StatusSink& PutText, int octaves,
                   CellMultiples cells);
