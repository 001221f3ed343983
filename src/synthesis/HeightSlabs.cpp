// HeightSlabs: the lattice passes placed slab by slab and the slab's rows filled.
#include "HeightSlabs.h"

#include <algorithm>
#include <cstdint>

#include "Parallel.h"

namespace {

// Two slabs (the one filled and the one placed beside it), and the bands
// they share an end with: a band has at least floor(step) final rows.
int KeptBandsFor(int rows, int octave, int slabRows) {
  const int step = std::max(1, (rows - 1) >> (octave + 2));
  return 2 * (slabRows / step + 2);
}

// Rows per parallel task, as Generate's fill takes them.
int RowsPerTask(int columns) { return std::max(2 * kFillRows, 2048 / columns); }

}  // namespace

HeightSlabs::HeightSlabs(InterpolationState& state, RandomSource& Random,
                         float secondsSinceMidnight, int columns, int rows, int octaves,
                         int slabRows)
    : columns_(columns), rows_(rows), slabRows_(std::max(1, slabRows)) {
  CheckDrawingSize(columns, rows, octaves);
  Random.Reseed(secondsSinceMidnight);
  PrepareCosTable(state);
  for (int oct = 0; oct < octaves; ++oct) {
    lattices_.push_back(std::make_unique<OctaveLattice>(
        state, oct, columns, rows, KeptBandsFor(rows, oct, slabRows_)));
  }
  // Each octave's draws follow those of the octaves before it.
  std::uint64_t draws = 0;
  for (const auto& lattice : lattices_) {
    RandomSource start = Random;
    start.Skip(draws);
    lattice->Start(start);
    draws += lattice->Draws();
  }
  Random.Skip(draws);
  placed_.assign(lattices_.size(), 0);
  scratch_.resize(static_cast<std::size_t>(ParallelSlots()), FillScratchFor(lattices_));
}

HeightSlabs::~HeightSlabs() = default;

void HeightSlabs::PlaceThroughRow(int row) {
  const int count = static_cast<int>(lattices_.size());
  // The finest octave first: its pass is the longest.
  ParallelEach(0, count, [&](int k) {
    const std::size_t octave = static_cast<std::size_t>(count - 1 - k);
    OctaveLattice& lattice = *lattices_[octave];
    const std::size_t target = lattice.Down().LastWriterOf(row);
    // A pass that must go far ahead goes in steps its kept bands can hold.
    const std::size_t kept = static_cast<std::size_t>(KeptBandsFor(rows_, static_cast<int>(octave),
                                                                   slabRows_));
    std::size_t& placed = placed_[octave];
    while (placed < target) {
      const std::size_t first = placed + 1;
      const std::size_t last = std::min(target, first + kept - 1 - (first > 1 ? 1 : 0));
      lattice.PlaceThrough(last);
      placed = last;
    }
  });
}

void HeightSlabs::Make(int first, int end, Grid& Rows, int heldFrom, int nextEnd) {
  if (first >= end) return;
  PlaceThroughRow(end - 1);
  for (int y = first; y < end; ++y) std::fill_n(Rows.Row(y - heldFrom), columns_, 0.0);
  const auto fill = [&] {
    ParallelBands(first, end, RowsPerTask(columns_), [&](int begin, int last) {
      FillRowsHeldFrom(lattices_, Rows, heldFrom, begin, last, scratch_[ParallelSlot()]);
    });
  };
  if (nextEnd > end) {
    ParallelInvoke(fill, [&] { PlaceThroughRow(std::min(nextEnd, rows_) - 1); });
  } else {
    fill();
  }
}
