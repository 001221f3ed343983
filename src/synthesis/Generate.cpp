// Generate: the lattice passes of all octaves, then the fill by bands of rows.
//
// The plain octave loop (PlainGenerate) fills the whole work grid Work
// octave by octave and adds it into Heights. Here each octave's lattice pass
// (OctaveLattice) draws its values and records the corners its cells read, in
// the plain loop's order; every row of Heights then receives its octaves'
// values in octave order (OctaveFill), and the rows are independent of each
// other. The work goes down the area a slab of rows at a time, shared out
// among the threads by one of the schedules below; the rooms the passes and
// the fill need are kept from call to call (GenerateRooms).
#include "Generate.h"

#include <algorithm>
#include <atomic>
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
// bands of two slabs. Every slab ends in a wait for all threads, so on a
// large area, where the fill is most of the work, slabs are as large as the
// corners' memory allows: the whole share of the rows that a percentage
// reports when all corners of all octaves take at most kCornerBudget bytes
// (eight octaves take 17 MB at any size). Otherwise slabs are kSlabRows
// rows, whose corners stay in the cache.
constexpr double kCornerBudget = 64 << 20;
constexpr int kSlabRows = 32;
constexpr double kCornerBytes = 6 * sizeof(double);  // per cell

}  // namespace

// How the work is shared out (GenerateRooms keeps its memory by schedule).
enum class Schedule {
  // Slabs of kSlabRows on the calling thread alone.
  OneThread,
  // All octaves slab by slab on all cores (see above).
  AllOctaves,
  // On a small area the finest octave's lattice pass, one chain of dependent
  // arithmetic that no number of cores shortens, is most of the time. The
  // calling thread runs it and adds that octave into the rows as it goes,
  // while the other cores make the coarser octaves' sums of the same rows.
  // No other core reads the finest octave's corners: when others do, the
  // pass's stores wait for the cache lines they hold, and the pass takes
  // about twice as long. Nor does the pass ever wait for the other cores.
  // Areas of at most kBesideCells cells take this way (measured: 1024 x 1024
  // is faster this way, 1448 x 1448 the other).
  FinestBeside,
};

namespace {

constexpr long long kBesideCells = 1100 * 1100;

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

// What Generate keeps from one call to the next (see GenerateRooms).
struct GenerateRooms::Kept {
  int columns = 0;
  int rows = 0;
  int slabRows = 0;
  Schedule schedule = Schedule::OneThread;
  std::vector<std::unique_ptr<OctaveLattice>> lattices;
  // One scratch per thread slot; on one thread the calling thread fills
  // every row, so one scratch is enough.
  std::vector<FillScratch> scratch;
  FillScratch finestScratch;  // the calling thread's, for FinestBeside
};

GenerateRooms::GenerateRooms() : kept_(std::make_unique<Kept>()) {}
GenerateRooms::~GenerateRooms() = default;
GenerateRooms::Kept& KeptIn(GenerateRooms& rooms) { return *rooms.kept_; }

namespace {

// The rooms for this area, octave count and schedule: the kept ones if they
// fit, else new ones.
GenerateRooms::Kept& RoomsFor(GenerateRooms& kept, InterpolationState& state, int columns,
                              int rows, int octaves, int slabRows, Schedule schedule) {
  GenerateRooms::Kept& rooms = KeptIn(kept);
  if (rooms.columns != columns || rooms.rows != rows || rooms.slabRows != slabRows ||
      rooms.schedule != schedule || rooms.lattices.size() != static_cast<std::size_t>(octaves)) {
    rooms.lattices.clear();
    rooms.scratch.clear();
    for (int oct = 0; oct < octaves; ++oct) {
      // FinestBeside keeps all of the finest octave's bands.
      const bool all = schedule == Schedule::FinestBeside && oct == octaves - 1;
      rooms.lattices.push_back(std::make_unique<OctaveLattice>(
          state, oct, columns, rows, KeptBands(rows, oct, all ? rows : slabRows)));
    }
    rooms.finestScratch = schedule == Schedule::FinestBeside
                              ? FillScratchFor(OctaveLattices(rooms.lattices).last(1))
                              : FillScratch{};
    rooms.columns = columns;
    rooms.rows = rows;
    rooms.slabRows = slabRows;
    rooms.schedule = schedule;
  }
  const std::size_t slots = schedule == Schedule::OneThread ? 1 : ParallelSlots();
  if (rooms.scratch.size() < slots) rooms.scratch.resize(slots, FillScratchFor(rooms.lattices));
  return rooms;
}

// The rows of Heights in slabs: first rows, then the end.
struct Slabs {
  std::vector<int> first;
  std::vector<int> reportAfter;  // the percentage to show after each slab, or -1
  std::size_t Count() const { return reportAfter.size(); }
};

// Slabs of slabRows rows or fewer, none across the end of a share of the
// rows that a percentage reports.
Slabs SlabsOf(int rows, int slabRows, int octaves) {
  Slabs slabs;
  for (int part = 0; part < octaves; ++part) {
    const int begin = static_cast<int>(static_cast<long long>(rows) * part / octaves);
    const int end = static_cast<int>(static_cast<long long>(rows) * (part + 1) / octaves);
    for (int slab = begin; slab < end; slab += slabRows) {
      slabs.first.push_back(slab);
      slabs.reportAfter.push_back(slab + slabRows >= end ? part : -1);
    }
  }
  slabs.first.push_back(rows);
  return slabs;
}

// Places the octaves' lattices through the last band that a row of the slab
// reads, the finest octave first: its pass is the longest.
void PlaceThrough(OctaveLattices lattices, const Slabs& slabs, std::size_t slab) {
  const int count = static_cast<int>(lattices.size());
  ParallelEach(0, count, [&](int k) {
    OctaveLattice& lattice = *lattices[count - 1 - k];
    lattice.PlaceThrough(lattice.Down().LastWriterOf(slabs.first[slab + 1] - 1));
  });
}

// The octaves slab by slab: the next slab's lattices are placed while a slab
// is filled. filled(slab) runs on the calling thread once the slab's rows
// hold these octaves' sums.
template <class Filled>
void RunSlabs(OctaveLattices lattices, Grid& Heights, const Slabs& slabs,
              std::vector<FillScratch>& scratch, bool oneThread, const Filled& filled) {
  const auto fill = [&](std::size_t slab) {
    ParallelBands(slabs.first[slab], slabs.first[slab + 1], RowsPerTask(Heights.Columns()),
                  [&](int first, int last) {
                    FillRows(lattices, Heights, first, last,
                             scratch[oneThread ? 0 : ParallelSlot()]);
                  });
  };
  PlaceThrough(lattices, slabs, 0);
  for (std::size_t slab = 0; slab < slabs.Count(); ++slab) {
    ParallelInvoke([&] { fill(slab); }, [&] {
      if (slab + 1 < slabs.Count()) PlaceThrough(lattices, slabs, slab + 1);
    });
    filled(slab);
  }
}

// FinestBeside (see Schedule). The other cores run the coarser octaves
// slab by slab; the calling thread places the finest octave's lattice a few
// rows at a time and adds the finest octave into those rows at once, while
// their corners are still in its cache, wherever the coarser sums are ready.
// Its lattice keeps every band, so it never has to wait: rows whose coarser
// sums come later take the finest octave then, and once the lattice is
// placed, whatever rows are left wait until the coarser octaves end.
constexpr int kFinestStepRows = 2 * kFillRows;

template <class Filled>
void RunFinestBeside(OctaveLattices lattices, Grid& Heights, const Slabs& slabs,
                     GenerateRooms::Kept& rooms, const Filled& filled) {
  const OctaveLattices coarser = lattices.first(lattices.size() - 1);
  const OctaveLattices finest = lattices.last(1);
  const int rows = Heights.Rows();
  std::atomic<std::size_t> coarserDone{0};  // slabs that hold the coarser sums
  std::size_t slab = 0;  // the first slab that lacks the finest octave
  int next = 0;          // the first row that lacks it
  // Adds the finest octave into the rows up to `placed` whose coarser sums
  // are ready.
  const auto addFinest = [&](int placed) {
    const std::size_t ready = coarserDone.load(std::memory_order_acquire);
    for (; slab < ready; ++slab) {
      const int end = std::min(slabs.first[slab + 1], placed);
      if (next < end) {
        FillRows(finest, Heights, next, end, rooms.finestScratch);
        next = end;
      }
      if (next < slabs.first[slab + 1]) break;
      filled(slab);
    }
  };
  ParallelBeside(
      [&] {
        RunSlabs(coarser, Heights, slabs, rooms.scratch, false, [&](std::size_t done) {
          coarserDone.store(done + 1, std::memory_order_release);
        });
      },
      [&] {
        OctaveLattice& lattice = *finest[0];
        for (int first = 0; first < rows; first += kFinestStepRows) {
          const int end = std::min(rows, first + kFinestStepRows);
          lattice.PlaceThrough(lattice.Down().LastWriterOf(end - 1));
          addFinest(end);
        }
      });
  addFinest(rows);
}

// The bytes that the corners of all octaves would take if every band were
// kept.
double AllCornerBytes(int octaves) {
  double bytes = 0;
  for (int oct = 0; oct < octaves; ++oct) bytes += kCornerBytes * std::ldexp(1.0, 2 * (oct + 2));
  return bytes;
}

Schedule ScheduleFor(int columns, int rows, int octaves) {
  if (ParallelThreads() == 1) return Schedule::OneThread;
  if (octaves > 1 && static_cast<long long>(columns) * rows <= kBesideCells &&
      AllCornerBytes(octaves) <= kCornerBudget) {
    return Schedule::FinestBeside;
  }
  return Schedule::AllOctaves;
}

int SlabRowsFor(Schedule schedule, int rows, int octaves) {
  return schedule == Schedule::AllOctaves && AllCornerBytes(octaves) <= kCornerBudget
             ? rows
             : kSlabRows;
}

// Starts every octave's pass at its own place in the sequence of draws: each
// octave's draws follow those of the octaves before it. Random moves on past
// them all.
void StartPasses(OctaveLattices lattices, RandomSource& Random) {
  std::uint64_t draws = 0;
  for (const auto& lattice : lattices) {
    RandomSource start = Random;
    start.Skip(draws);
    lattice->Start(start);
    draws += lattice->Draws();
  }
  Random.Skip(draws);
}

}  // namespace

void Generate(Grid& Heights, InterpolationState& state, GenerateRooms& kept,
              RandomSource& Random, float secondsSinceMidnight, const StatusSink& PutText,
              int octaves) {
  CheckDrawingArea(Heights, octaves);
  Random.Reseed(secondsSinceMidnight);
  PutText("Generar...");
  PrepareCosTable(state);

  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  const Schedule schedule = ScheduleFor(columns, rows, octaves);
  const int slabRows = SlabRowsFor(schedule, rows, octaves);
  GenerateRooms::Kept& rooms = RoomsFor(kept, state, columns, rows, octaves, slabRows, schedule);
  const OctaveLattices lattices = rooms.lattices;
  StartPasses(lattices, Random);

  const Slabs slabs = SlabsOf(rows, slabRows, octaves);
  // The percentages count the rows filled: (part + 1) / octaves / 2 once
  // that share of the rows is done.
  const auto report = [&](std::size_t slab) {
    if (slabs.reportAfter[slab] >= 0) {
      PutText(PercentText((slabs.reportAfter[slab] + 1) / static_cast<double>(octaves) / 2));
    }
  };
  if (schedule == Schedule::FinestBeside) {
    RunFinestBeside(lattices, Heights, slabs, rooms, report);
  } else {
    RunSlabs(lattices, Heights, slabs, rooms.scratch, schedule == Schedule::OneThread, report);
  }
}

void Generate(Grid& Heights, InterpolationState& state, RandomSource& Random,
              float secondsSinceMidnight, const StatusSink& PutText, int octaves) {
  GenerateRooms rooms;
  Generate(Heights, state, rooms, Random, secondsSinceMidnight, PutText, octaves);
}
