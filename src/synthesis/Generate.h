// Generate: adds a value-noise landscape of several octaves to a height grid.
//
// What it is. Octave k places random heights on a lattice of 2^(k + 2) cells
// a side, copies the first lattice column and row into the last ones (so the
// landscape nearly joins at its edges), smooths every cell by cosine
// interpolation (Interpolate.h) and adds the result into Heights.
// PlainGenerate is that definition as a plain loop: one work grid, one
// Interpolate call per cell in the loop's order. It is the yardstick.
//
// How it is made fast. Generate gives the same bits as PlainGenerate, as a
// schedule of the same arithmetic:
//   - OctaveLattice (OctaveLattice.h): an octave's lattice pass. It draws the
//     values and runs the cells on the lattice points alone (the only points
//     ever read back), in the plain loop's order, and records the corners each
//     cell reads. Each band of cells is one chain of dependent arithmetic;
//     bands go side by side on one core, and in groups on several cores, each
//     group a chunk of cells behind the one above.
//   - OctaveFill (OctaveFill.h): from those corners, every row of every
//     octave's work grid, added into Heights in octave order. Rows are
//     independent, so they go in bands on all cores.
//   - The schedules (Generate.cpp): slabs of rows on one thread; on a small
//     area on all cores, every pass in groups and then every row; on a large
//     one, the passes beside the fill slab by slab.
//   - LatticeAxis, CellSpan: one axis of a lattice and one cell side, with
//     their cosine weights computed once.
//
// Promises: the same seed and octave count give the same heights bit for bit
// on every compiler, platform, optimisation level and thread count, equal to
// PlainGenerate's; the memory kept in GenerateRooms never changes a result.
#pragma once

#include <memory>

#include "Grid.h"
#include "Interpolate.h"
#include "RandomSource.h"
#include "Status.h"

// The window's landscape has eight octaves; the render tool offers 1 ... 13,
// as many as its largest size allows (MinimumDrawingSize(13) = 16385).
constexpr int kOctaves = 8;
constexpr int kMaxOctaves = 13;

// The smallest side, in either direction, on which the finest of `octaves`
// octaves still has cells at least one pixel wide: 2^(octaves + 1) + 1
// (513 for eight).
int MinimumDrawingSize(int octaves);

// Throws std::invalid_argument, in one line naming the size and the minimum,
// for a grid smaller than MinimumDrawingSize(octaves) in either direction, or
// for an octave count outside 1 ... kMaxOctaves.
void CheckDrawingArea(const Grid& Heights, int octaves = kOctaves);
// The same for an area of columns x rows that is not held in a grid.
void CheckDrawingSize(int columns, int rows, int octaves = kOctaves);

// What Generate keeps from one call to the next: its lattices and scratch
// rows, for as long as the area, the octave count and the schedule stay the
// same. Building them again, and having the system fault in and zero fresh
// memory, would take longer than some of the octaves. One caller's alone:
// two Generate calls at once must not share it.
class GenerateRooms {
 public:
  GenerateRooms();
  ~GenerateRooms();
  GenerateRooms(const GenerateRooms&) = delete;
  GenerateRooms& operator=(const GenerateRooms&) = delete;

  struct Kept;  // in Generate.cpp

 private:
  friend Kept& KeptIn(GenerateRooms& rooms);
  std::unique_ptr<Kept> kept_;
};

// Reseeds Random with secondsSinceMidnight and adds `octaves` octaves of
// value noise to Heights: octave k has 2^(k + 2) cells a side and values in
// [-2^(9 - k), 2^(9 - k)), so every cell gains a value in [-1020, 1020] for
// eight octaves and within (-1024, 1024) for any count. It reports
// "Generar..." and then (k + 1) / octaves / 2 as percentages through PutText
// (6% ... 50% for eight). The drawing area is Heights' size. Random ends
// where PlainGenerate leaves it (one draw per lattice point). A grid that
// CheckDrawingArea refuses is refused before anything is drawn, written or
// reported.
void Generate(Grid& Heights, InterpolationState& state, GenerateRooms& rooms,
              RandomSource& Random, float secondsSinceMidnight, const StatusSink& PutText,
              int octaves = kOctaves);
// The same, with rooms for this call alone.
void Generate(Grid& Heights, InterpolationState& state, RandomSource& Random,
              float secondsSinceMidnight, const StatusSink& PutText, int octaves = kOctaves);

// The definition: the octave loop with its work grid Work, each cell
// interpolated into Work as soon as its bottom-right corner is placed, each
// octave then added into Heights. Generate equals it bit for bit, with the
// same draws and status texts. Slow (every cell of every octave, one
// Interpolate call per lattice cell); for tests and as the reader's start.
void PlainGenerate(Grid& Heights, InterpolationState& state, RandomSource& Random,
                   float secondsSinceMidnight, const StatusSink& PutText,
                   int octaves = kOctaves);

// One lattice point of the definition: its height `value` into Work at
// (x, y), the last column taking the first column's height and the last row
// row 0's instead, so that the field joins at its edges. lastX and lastY are
// Work's last column and row.
void PlaceLatticePoint(Grid& Work, double x, double y, double lastX, double lastY, double value);
