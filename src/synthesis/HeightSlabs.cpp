// HeightSlabs: the lattice passes placed slab by slab and the slab's rows filled.
#include "HeightSlabs.h"

#include <algorithm>

#include "Parallel.h"

namespace {

// Rows per parallel task, as Generate's fill takes them.
int RowsPerTask(int columns) { return std::max(2 * kFillRows, 2048 / columns); }

}  // namespace

HeightSlabs::HeightSlabs(InterpolationState& state, RandomSource& Random,
                         float secondsSinceMidnight, int columns, int rows, int octaves,
                         int keptRows, CellMultiples cells)
    : columns_(columns), rows_(rows), keptRows_(std::max(1, keptRows)), cells_(cells) {
  CheckDrawingSize(columns, rows, octaves);
  CheckCellMultiples(columns, rows, octaves, cells);
  Random.Reseed(secondsSinceMidnight);
  PrepareCosTable(state);
  for (int oct = 0; oct < octaves; ++oct) {
    lattices_.push_back(
        std::make_unique<OctaveLattice>(state, oct, columns, rows, KeptBands(oct), cells));
  }
  StartPasses(lattices_, Random);
  placed_.assign(lattices_.size(), 0);
  scratch_.resize(static_cast<std::size_t>(ParallelSlots()), FillScratchFor(lattices_));
}

HeightSlabs::~HeightSlabs() = default;

// A band has at least floor(step) final rows, so keptRows rows read at most
// keptRows / step + 2 bands; the pass also reads the band above the ones it
// places.
int HeightSlabs::KeptBands(int octave) const {
  const int step = std::max(1, ((rows_ - 1) >> (octave + 2)) / cells_.Down);
  return keptRows_ / step + 3;
}

void HeightSlabs::PlaceThrough(int row) {
  const int count = static_cast<int>(lattices_.size());
  // The finest octave first: its pass is the longest.
  ParallelEach(0, count, [&](int k) {
    const int octave = count - 1 - k;
    OctaveLattice& lattice = *lattices_[static_cast<std::size_t>(octave)];
    const std::size_t target = lattice.Down().LastWriterOf(row);
    // A pass that must go far ahead goes in steps its kept bands can hold.
    const std::size_t kept = static_cast<std::size_t>(KeptBands(octave));
    std::size_t& placed = placed_[static_cast<std::size_t>(octave)];
    while (placed < target) {
      const std::size_t first = placed + 1;
      const std::size_t last = std::min(target, first + kept - 1 - (first > 1 ? 1 : 0));
      lattice.PlaceThrough(last);
      placed = last;
    }
  });
}

void HeightSlabs::Fill(int first, int end, Grid& Rows, int heldFrom) {
  AddRows(first, end, Rows, heldFrom, true);
}

void HeightSlabs::Add(int first, int end, Grid& Rows, int heldFrom) {
  AddRows(first, end, Rows, heldFrom, false);
}

void HeightSlabs::AddRows(int first, int end, Grid& Rows, int heldFrom, bool fromZero) {
  ParallelBands(first, end, RowsPerTask(columns_), [&](int begin, int last) {
    if (fromZero) {
      for (int y = begin; y < last; ++y) std::fill_n(Rows.Row(y - heldFrom), columns_, 0.0);
    }
    FillRowsHeldFrom(lattices_, Rows, heldFrom, begin, last, scratch_[ParallelSlot()]);
  });
}

void HeightSlabs::Make(int first, int end, Grid& Rows, int heldFrom, int nextEnd) {
  if (first >= end) return;
  PlaceThrough(end - 1);
  if (nextEnd > end) {
    ParallelInvoke([&] { Fill(first, end, Rows, heldFrom); },
                   [&] { PlaceThrough(std::min(nextEnd, rows_) - 1); });
  } else {
    Fill(first, end, Rows, heldFrom);
  }
}
