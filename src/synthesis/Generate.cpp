// Generate: the lattice passes of all octaves, then the fill by bands of rows.
#include "Generate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OctaveFill.h"
#include "OctaveLattice.h"
#include "Parallel.h"

int MinimumDrawingSize(int octaves) { return (1 << (octaves + 1)) + 1; }

void CheckDrawingArea(const Grid& Heights, int octaves) {
  if (octaves < 1 || octaves > kMaxOctaves) {
    throw std::invalid_argument("octave count " + std::to_string(octaves) +
                                " is out of range: it must be 1 ... " +
                                std::to_string(kMaxOctaves));
  }
  const int minimum = MinimumDrawingSize(octaves);
  if (Heights.Columns() < minimum || Heights.Rows() < minimum) {
    throw std::invalid_argument(
        "drawing area " + std::to_string(Heights.Columns()) + " x " +
        std::to_string(Heights.Rows()) + " is too small for a landscape of " +
        std::to_string(octaves) + " octaves: it needs at least " + std::to_string(minimum) +
        " x " + std::to_string(minimum) + " pixels");
  }
}

namespace {

// The work goes down the area in slabs of rows: the lattice passes run on
// through the next slab while one is filled, so they keep the corners of the
// bands of two slabs. Every slab ends in a wait for all threads, so slabs
// are as large as the corners' memory allows when there are threads to wait
// for: the whole share of the rows that a percentage reports when all
// corners of all octaves take at most kCornerBudget bytes (eight octaves
// take 17 MB at any size). Otherwise slabs are kSlabRows rows, whose
// corners stay in the cache.
constexpr double kCornerBudget = 64 << 20;
constexpr int kSlabRows = 32;
constexpr double kCornerBytes = 6 * sizeof(double);  // per cell

// A band has at least floor(step) final rows, so two slabs and the bands
// they share an end with need at most this many bands of an octave.
int KeptBands(int rows, int octave, int slabRows) {
  const int step = std::max(1, (rows - 1) >> (octave + 2));
  return 2 * (slabRows / step + 2);
}

// Rows per parallel task: enough work to outweigh handing it out, and at
// least two groups of the rows that the fill takes at once.
int RowsPerTask(int columns) { return std::max(2 * kFillRows, 2048 / columns); }

}  // namespace

// What Generate keeps from one call to the next (see InterpolationState).
struct GenerateRooms {
  int columns = 0;
  int rows = 0;
  int slabRows = 0;
  std::vector<std::unique_ptr<OctaveLattice>> lattices;
  // One scratch per thread slot; on one thread the calling thread fills
  // every row, so one scratch is enough.
  std::vector<FillScratch> scratch;
};

namespace {

// The rooms for this area, octave count and slab height: the kept ones if
// they fit, else new ones.
GenerateRooms& RoomsFor(InterpolationState& state, int columns, int rows, int octaves,
                        int slabRows, bool oneThread) {
  if (!state.Rooms) {
    state.Rooms = {new GenerateRooms, [](GenerateRooms* rooms) { delete rooms; }};
  }
  GenerateRooms& rooms = *state.Rooms;
  if (rooms.columns != columns || rooms.rows != rows || rooms.slabRows != slabRows ||
      rooms.lattices.size() != static_cast<std::size_t>(octaves)) {
    rooms.lattices.clear();
    rooms.scratch.clear();
    for (int oct = 0; oct < octaves; ++oct) {
      rooms.lattices.push_back(std::make_unique<OctaveLattice>(state, oct, columns, rows,
                                                               KeptBands(rows, oct, slabRows)));
    }
    rooms.columns = columns;
    rooms.rows = rows;
    rooms.slabRows = slabRows;
  }
  const std::size_t slots = oneThread ? 1 : ParallelSlots();
  if (rooms.scratch.size() < slots) rooms.scratch.resize(slots, FillScratchFor(rooms.lattices));
  return rooms;
}

}  // namespace

// The plain octave loop (kept in the tests as the definition) fills the
// whole work grid Work octave by octave and adds it into Heights. Here each
// octave's lattice pass (OctaveLattice) draws its values and records the
// corners its cells read, in the plain loop's order; every row of Heights
// then receives its octaves' values in octave order, and the rows are
// independent of each other. The work goes down the area a slab of rows at
// a time: the passes run on as far as the slab needs, then its rows are
// filled, on all cores.
void Generate(Grid& Heights, InterpolationState& state, RandomSource& Random,
              float secondsSinceMidnight, const StatusSink& PutText, int octaves) {
  CheckDrawingArea(Heights, octaves);
  Random.Reseed(secondsSinceMidnight);
  PutText("Generar...");
  PrepareCosTable(state);

  double cornerBytes = 0;
  for (int oct = 0; oct < octaves; ++oct) cornerBytes += kCornerBytes * std::ldexp(1.0, 2 * (oct + 2));
  const int rows = Heights.Rows();
  const int slabRows =
      ParallelThreads() > 1 && cornerBytes <= kCornerBudget ? rows : kSlabRows;

  const bool oneThread = ParallelThreads() == 1;
  GenerateRooms& rooms = RoomsFor(state, Heights.Columns(), rows, octaves, slabRows, oneThread);
  const std::vector<std::unique_ptr<OctaveLattice>>& lattices = rooms.lattices;
  std::uint64_t draws = 0;
  for (const auto& lattice : lattices) {
    // Each octave's draws follow those of the octaves before it, so each
    // pass can start at once, at its own place in the sequence.
    RandomSource start = Random;
    start.Skip(draws);
    lattice->Start(start);
    draws += lattice->Draws();
  }
  Random.Skip(draws);

  // The slabs: slabRows rows or fewer, none across the end of a share of
  // the rows that a percentage reports.
  std::vector<int> slabs;  // first rows, then the end
  std::vector<int> reportAfter;  // the percentage to show after each slab, or -1
  for (int part = 0; part < octaves; ++part) {
    const int begin = static_cast<int>(static_cast<long long>(rows) * part / octaves);
    const int end = static_cast<int>(static_cast<long long>(rows) * (part + 1) / octaves);
    for (int slab = begin; slab < end; slab += slabRows) {
      slabs.push_back(slab);
      reportAfter.push_back(slab + slabRows >= end ? part : -1);
    }
  }
  slabs.push_back(rows);

  const auto place = [&](std::size_t slab) {
    if (slab + 1 >= slabs.size()) return;
    // The finest octave first: its pass is the longest.
    ParallelEach(0, octaves, [&](int k) {
      OctaveLattice& lattice = *lattices[octaves - 1 - k];
      lattice.PlaceThrough(lattice.Down().LastWriterOf(slabs[slab + 1] - 1));
    });
  };
  std::vector<FillScratch>& scratch = rooms.scratch;
  const auto fill = [&](std::size_t slab) {
    ParallelBands(slabs[slab], slabs[slab + 1], RowsPerTask(Heights.Columns()),
                  [&](int first, int last) {
                    FillRows(lattices, Heights, first, last,
                             scratch[oneThread ? 0 : ParallelSlot()]);
                  });
  };
  place(0);
  for (std::size_t slab = 0; slab + 1 < slabs.size(); ++slab) {
    ParallelInvoke([&] { fill(slab); }, [&] { place(slab + 1); });
    // The percentages count the rows filled: (part + 1) / octaves / 2 once
    // that share of the rows is done.
    if (reportAfter[slab] >= 0) {
      PutText(PercentText((reportAfter[slab] + 1) / static_cast<double>(octaves) / 2));
    }
  }
}
