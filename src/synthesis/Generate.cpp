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
#include <thread>
#include <utility>
#include <vector>

#include "GenerateTrace.h"
#include "OctaveFill.h"
#include "OctaveLattice.h"
#include "Parallel.h"

int MinimumDrawingSize(int octaves) { return (1 << (octaves + 1)) + 1; }

void CheckDrawingArea(const Grid& Heights, int octaves) {
  CheckDrawingSize(Heights.Columns(), Heights.Rows(), octaves);
}

void CheckDrawingSize(int columns, int rows, int octaves) {
  if (octaves < 1 || octaves > kMaxOctaves) {
    throw std::invalid_argument("octave count " + std::to_string(octaves) +
                                " is out of range: it must be 1 ... " +
                                std::to_string(kMaxOctaves));
  }
  const int minimum = MinimumDrawingSize(octaves);
  if (columns < minimum || rows < minimum) {
    throw std::invalid_argument(
        "drawing area " + std::to_string(columns) + " x " +
        std::to_string(rows) + " is too small for a landscape of " +
        std::to_string(octaves) + " octaves: it needs at least " + std::to_string(minimum) +
        " x " + std::to_string(minimum) + " pixels");
  }
}

namespace {

// The work goes down the area in slabs of rows: the lattice passes run on
// through the next slab while one is filled, so they keep the corners of the
// bands of two slabs. Every slab ends in a wait for all threads, so on a
// large area on all cores, where the fill is most of the work, slabs are as
// large as the corners' memory allows: the whole share of the rows that a
// percentage reports when all corners of all octaves take at most
// kCornerBudget bytes (eight octaves take 17 MB at any size). Otherwise slabs
// are kSlabRows rows, whose corners stay in the cache.
constexpr double kCornerBudget = 64 << 20;
constexpr int kSlabRows = 32;
constexpr double kCornerBytes = 6 * sizeof(double);  // per cell

}  // namespace

// How the work is shared out (GenerateRooms keeps its memory by schedule).
enum class Schedule {
  // Slabs of kSlabRows on the calling thread alone.
  OneThread,
  // All octaves slab by slab on all cores (see above), each octave's pass
  // on one thread beside the fill.
  AllOctaves,
  // On a small area on two or three threads: the finest octave's lattice
  // pass, one chain of dependent arithmetic, is most of the time there. One
  // thread runs it and adds that octave into the rows as it goes, while the
  // other cores make the coarser octaves' sums of the same rows, and it takes
  // some of those when the others fall behind. No other core reads the
  // finest octave's corners: when others do, the pass's stores wait for the
  // cache lines they hold, and the pass takes about twice as long. It keeps
  // few of them, so that they stay in its core's cache.
  FinestBeside,
  // On an area of at most kGroupedCells cells on four threads or more, where
  // every band of every octave fits in kCornerBudget. There the finest octave's pass, one chain
  // of dependent arithmetic, is most of the time, and each wait for all
  // threads costs as much as an octave. So: first every octave's pass in
  // groups of bands on all cores (see OctaveLattice::RunGroup), the thread
  // that places a group of the finest octave adding that octave's rows of
  // the group into a work grid of its own at once, while their corners are
  // in its cache; then every row on all cores: the coarser octaves, then the
  // finest one, last, as the plain loop adds them. The percentages follow.
  Grouped,
};

namespace {

constexpr long long kGroupedCells = 1100 * 1100;
// On fewer threads the groups' waits cost more than they gain (measured on
// two cores: 3.0 ms against 1.7 slab by slab); FinestBeside serves them.
constexpr int kGroupedThreads = 4;
// Far more groups than can run at once: a group seldom waits for its places.
constexpr int kFinestGroupPlaces = 32;
// FinestBeside: the finest octave's lattice goes kFinestStepRows rows at a
// time and keeps kFinestBesideBands bands (0.8 MB of corners at 573²); the
// coarser octaves go kBesideSlabRows rows at a time.
constexpr int kFinestStepRows = 2 * kFillRows;
constexpr int kFinestBesideBands = 32;
constexpr int kBesideSlabRows = 16;

// A band has at least floor(step) final rows, so two slabs and the bands
// they share an end with need at most this many bands of an octave.
int KeptBands(int rows, int octave, int slabRows) {
  const int step = std::max(1, (rows - 1) >> (octave + 2));
  return 2 * (slabRows / step + 2);
}

// FinestBeside: the coarser octaves keep the bands of kBesideKeptRows rows
// (every band, where they are fewer).
constexpr int kBesideKeptRows = 2 * kBesideSlabRows;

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
  // Grouped: the finest octave's work grid, and the first row that each of
  // its groups fills (then the end).
  Grid finestWork;
  std::vector<int> finestGroupRows;
  // Grouped and FinestBeside: for each task of RowsPerTask rows, how far its
  // rows are filled (see RunGrouped and RunFinestBeside).
  std::vector<std::atomic<int>> taskFilled;
  FillScratch finestScratch;  // FinestBeside's placer's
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
      // Grouped keeps every band of the coarser octaves, for the fill of
      // every row, and the finest octave's groups take turns in
      // kFinestGroupPlaces places: each is filled as soon as it is placed.
      int kept = KeptBands(rows, oct, slabRows);
      if (schedule == Schedule::Grouped) {
        kept = oct < octaves - 1 ? rows : kFinestGroupPlaces * OctaveLattice::kGroupShape.bands;
      } else if (schedule == Schedule::FinestBeside) {
        kept = oct < octaves - 1 ? KeptBands(rows, oct, kBesideKeptRows) : kFinestBesideBands;
      }
      rooms.lattices.push_back(std::make_unique<OctaveLattice>(state, oct, columns, rows, kept));
    }
    rooms.finestWork = Grid();
    rooms.finestGroupRows.clear();
    rooms.finestScratch = schedule == Schedule::FinestBeside
                              ? FillScratchFor(OctaveLattices(rooms.lattices).last(1))
                              : FillScratch{};
    const int perTask = RowsPerTask(columns);
    rooms.taskFilled =
        schedule == Schedule::FinestBeside || schedule == Schedule::Grouped
            ? std::vector<std::atomic<int>>(static_cast<std::size_t>((rows + perTask - 1) / perTask))
            : std::vector<std::atomic<int>>();
    if (schedule == Schedule::Grouped) {
      rooms.finestWork = Grid(columns, rows);
      const OctaveLattice& finest = *rooms.lattices.back();
      // The rows that a group's bands write last (LastWriterOf grows with the row).
      int row = 0;
      for (std::size_t g = 0; g <= finest.Groups(); ++g) {
        const std::size_t firstBand = g * OctaveLattice::kGroupShape.bands + 1;
        while (row < rows && finest.Down().LastWriterOf(row) < firstBand) ++row;
        rooms.finestGroupRows.push_back(row);
      }
      rooms.lattices.back()->CornersByThread(OctaveLattice::kGroupShape.bands);
    }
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

// A thread's pause while it waits for work that others are finishing: a
// moment's spin, and now and then its core to any other thread.
void PauseWaiting(int& spins) {
  if (++spins < 64) {
    SpinPause();
  } else {
    spins = 0;
    std::this_thread::yield();
  }
}

// The band to run a pass through, from band `placed` on, so that it
// reaches `band` and runs its bands two by two where it can: PlaceThrough
// runs band 1 alone, and then an odd one out alone too, at about half the
// pace of two side by side.
std::size_t PairedThrough(const OctaveLattice& lattice, std::size_t placed, std::size_t band) {
  const std::size_t from = std::max<std::size_t>(placed, 1);
  if (band > from && (band - from) % 2 == 1 && band < lattice.Down().Sides()) return band + 1;
  return band;
}

// FinestBeside (see Schedule), in one parallel loop. The first thread to
// come, the placer, runs the finest octave's lattice a step of
// kFinestStepRows rows at a time and adds that octave into the rows it has
// placed as soon as their coarser sums are there, while their corners are in
// its cache. No other thread reads the finest octave's corners: when another
// core holds their cache lines, the pass's stores into them wait, and it
// takes far longer (measured on two cores: with the other thread filling
// rows right behind the pass, three to four times as long; adding the finest
// octave into rows 48 bands or more behind it, of 128 kept, still 1.15-2.2
// times). So the finest octave keeps only kFinestBesideBands bands, and the
// placer's next step waits until the rows that read the bands it would
// overwrite have the finest octave. The coarser octaves' lattices go a slab
// of kBesideSlabRows rows at a time, by one thread at a time, and their sums
// in tasks of rows, taken in order by any thread once their bands are
// placed; they too keep few bands (keeping every one took their passes 1.7
// times as long), and a slab waits until the tasks that read the bands it
// would overwrite are done. Each thread does the first of these that it
// can: the placer its next step, else its rows, else a coarser slab or task
// (so it takes over coarser work just when the others fall behind it); the
// others a coarser slab while the placed ones are not ahead of the coarser
// sums, else a task. If no other thread comes, the placer does all of it.
void RunFinestBeside(OctaveLattices lattices, Grid& Heights, GenerateRooms::Kept& rooms) {
  const OctaveLattices coarser = lattices.first(lattices.size() - 1);
  const OctaveLattices finest = lattices.last(1);
  OctaveLattice& finestLattice = *finest[0];
  const LatticeAxis& down = finestLattice.Down();
  const int rows = Heights.Rows();
  const int perTask = RowsPerTask(Heights.Columns());
  const int tasks = static_cast<int>(rooms.taskFilled.size());
  const std::size_t kept = finestLattice.KeptBands();
  for (auto& filled : rooms.taskFilled) filled.store(0, std::memory_order_relaxed);
  std::atomic<int> came{0};
  std::atomic<int> coarserPlaced{0};  // the rows whose coarser bands are placed
  std::atomic<bool> coarserTaken{false};
  std::atomic<int> nextTask{0};  // the next task of coarser sums
  // For the thread placing the coarser passes: how far each is placed, how
  // far its next slab takes it, and the tasks before which every task holds
  // the coarser sums.
  std::vector<std::size_t> coarserBands(coarser.size(), 0);
  std::vector<std::size_t> through(coarser.size(), 0);
  int coarserSummed = 0;

  // Moves `done` on past the tasks that hold their coarser sums.
  const auto passSummed = [&](int& done) {
    while (done < tasks &&
           rooms.taskFilled[static_cast<std::size_t>(done)].load(std::memory_order_acquire)) {
      ++done;
    }
  };
  // The next slab of the coarser octaves' lattices, unless another thread
  // is placing one.
  const auto placeCoarser = [&] {
    if (coarserPlaced.load(std::memory_order_relaxed) >= rows ||
        coarserTaken.load(std::memory_order_relaxed) ||
        coarserTaken.exchange(true, std::memory_order_acquire)) {
      return false;
    }
    const int first = coarserPlaced.load(std::memory_order_relaxed);
    const int end = std::min(rows, first + kBesideSlabRows);
    // The bands each pass runs through, unless one would overwrite the
    // corners of a row whose coarser sums are not yet made (the rows from the
    // first such task on read their last writer bands on).
    passSummed(coarserSummed);
    bool room = first < rows;
    for (std::size_t k = 0; room && k < coarser.size(); ++k) {
      const OctaveLattice& lattice = *coarser[k];
      const std::size_t band = lattice.Down().LastWriterOf(end - 1);
      through[k] = band <= coarserBands[k] ? 0 : PairedThrough(lattice, coarserBands[k], band);
      room = coarserSummed >= tasks ||
             through[k] < lattice.Down().LastWriterOf(coarserSummed * perTask) + lattice.KeptBands();
    }
    if (room) {
      GENERATE_TRACE(generate_trace::kGroupStart, 0, first);
      for (std::size_t k = 0; k < coarser.size(); ++k) {
        if (through[k] == 0) continue;
        coarser[k]->PlaceThrough(through[k]);
        coarserBands[k] = through[k];
      }
      GENERATE_TRACE(generate_trace::kGroupEnd, 0, first);
      coarserPlaced.store(end, std::memory_order_release);
    }
    coarserTaken.store(false, std::memory_order_release);
    return room;
  };
  // The next task of coarser sums, if its bands are placed.
  const auto sumCoarser = [&] {
    int t = nextTask.load(std::memory_order_relaxed);
    if (t >= tasks) return false;
    const int first = t * perTask;
    const int end = std::min(rows, first + perTask);
    if (coarserPlaced.load(std::memory_order_acquire) < end ||
        !nextTask.compare_exchange_strong(t, t + 1, std::memory_order_relaxed)) {
      return false;
    }
    GENERATE_TRACE(generate_trace::kTaskStart, first);
    FillRows(coarser, Heights, first, end, rooms.scratch[ParallelSlot()]);
    GENERATE_TRACE(generate_trace::kTaskEnd, first);
    rooms.taskFilled[static_cast<std::size_t>(t)].store(1, std::memory_order_release);
    return true;
  };

  // The placer's own: how far the finest octave is placed and added.
  int placed = 0;
  std::size_t finestBands = 0;  // the bands placed
  int added = 0;
  int summed = 0;  // the tasks before this one hold the coarser sums
  // The finest octave into the placed rows that hold their coarser sums.
  const auto addFinest = [&] {
    passSummed(summed);
    const int end = std::min(placed, summed * perTask);
    if (end <= added) return false;
    GENERATE_TRACE(generate_trace::kTaskStart, -1 - added);
    FillRows(finest, Heights, added, end, rooms.finestScratch);
    GENERATE_TRACE(generate_trace::kTaskEnd, -1 - added);
    added = end;
    return true;
  };
  // The next step of the finest lattice, unless it would overwrite the
  // corners of a row that lacks the finest octave (the rows from `added` on
  // read their last writer bands on).
  const auto placeFinest = [&] {
    if (placed >= rows) return false;
    const int end = std::min(rows, placed + kFinestStepRows);
    const std::size_t last = PairedThrough(finestLattice, finestBands, down.LastWriterOf(end - 1));
    if (added < rows && last >= down.LastWriterOf(added) + kept) return false;
    GENERATE_TRACE(generate_trace::kGroupStart, static_cast<int>(lattices.size()) - 1, placed);
    finestLattice.PlaceThrough(last);
    finestBands = last;
    GENERATE_TRACE(generate_trace::kGroupEnd, static_cast<int>(lattices.size()) - 1, placed);
    placed = end;
    return true;
  };

  GENERATE_TRACE(generate_trace::kLoopBegin);
  ParallelEach(0, ParallelThreads(), [&](int) {
    const bool placer = came.fetch_add(1, std::memory_order_relaxed) == 0;
    GENERATE_TRACE(generate_trace::kLoopBody, placer ? 0 : 1);
    int spins = 0;
    for (;;) {
      bool worked;
      if (placer) {
        if (added >= rows) break;
        worked = placeFinest() || addFinest() || placeCoarser() || sumCoarser();
      } else {
        if (nextTask.load(std::memory_order_relaxed) >= tasks) break;
        const bool behind = coarserPlaced.load(std::memory_order_relaxed) <=
                            nextTask.load(std::memory_order_relaxed) * perTask;
        worked = (behind && placeCoarser()) || sumCoarser() || placeCoarser();
      }
      if (worked) {
        spins = 0;
      } else {
        PauseWaiting(spins);
      }
    }
    GENERATE_TRACE(generate_trace::kLoopBodyEnd, placer ? 0 : 1);
  });
  GENERATE_TRACE(generate_trace::kLoopEnd);
}

// One group of one octave's lattice pass.
struct Group {
  OctaveLattice* lattice;
  std::size_t g;
};

// Every group of every octave in the order they are handed out. Group g of
// every octave can start about when group g of any other can (each is a
// fixed number of cells behind the group above), so the octaves go side by
// side: group 0 of each, finest first, then group 1 of each...
std::vector<Group> GroupsInTurn(OctaveLattices lattices) {
  std::vector<Group> groups;
  std::size_t total = 0;
  for (const auto& lattice : lattices) total += lattice->Groups();
  for (std::size_t g = 0; groups.size() < total; ++g) {
    for (std::size_t k = lattices.size(); k-- > 0;) {
      if (g < lattices[k]->Groups()) groups.push_back({lattices[k].get(), g});
    }
  }
  return groups;
}

// Grouped (see Schedule), in one parallel loop: on a small area a wait for
// all threads costs as much as some of the octaves, and each loop's workers
// come only after a wake-up, the second thread 0.01-0.1 ms and the last
// 0.05-0.2 ms after the loop's start on 15 cores.
//
// The first thread to come starts the passes (the others are still waking
// up). The first threads to come, one more than the finest octave's groups
// that can run at once (see below), place that octave's groups, its chain of
// dependent arithmetic; the thread placing one fills that octave's rows of
// the group into its work grid at once, while their corners are in its
// cache. The coarser octaves' groups go in turn (GroupsInTurn) to the
// threads that come later; until a few of those have come, each placer also
// takes the coarser groups that follow its finest one in turn, except while
// it is the only thread come (then the finest chain goes on alone).
// (Leaving the coarser groups to the later threads took the finest chain
// 0.67 ms against 0.79 ms with the placers taking them all; leaving them
// to the later threads alone made them and their rows come last.) The later
// threads take the next coarser group whenever the group above it in its
// octave has begun, and otherwise fill rows with the coarser octaves as soon
// as those rows' groups are done (each octave's groups end in order): with
// rows first, octave 6's chain of groups was handed out last, after the
// finest one's, and its rows ended the call. The placers join them once the
// finest groups are handed out. The finest octave is added last, as the plain
// loop adds it: by the task that filled the rows with the coarser octaves if
// the finest groups have filled them by then, else once they have. Only the
// placers ever take the finest groups: one on a thread that loses its core
// holds up every group below it, and more threads in that chain made it far
// more likely on a busy machine.
void RunGrouped(OctaveLattices lattices, Grid& Heights, GenerateRooms::Kept& rooms,
                RandomSource& Random) {
  const OctaveLattices coarser = lattices.first(lattices.size() - 1);
  const OctaveLattices finest = lattices.last(1);
  OctaveLattice& finestLattice = *finest[0];
  Grid& work = rooms.finestWork;
  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  const std::vector<Group> coarserGroups = GroupsInTurn(coarser);
  // A group, and for the finest octave its rows of that octave's work grid,
  // from -0 (which adds nothing to any value, -0 included); then its places
  // are free for a later group.
  const auto place = [&](const Group& group) {
    GENERATE_TRACE_GROUP(group);
    group.lattice->RunGroup(group.g);
    if (group.lattice != &finestLattice) return;
    GENERATE_TRACE(generate_trace::kGroupPlaced);
    const int first = rooms.finestGroupRows[group.g];
    const int end = rooms.finestGroupRows[group.g + 1];
    for (int row = first; row < end; ++row) std::fill_n(work.Row(row), columns, -0.0);
    FillRows(finest, work, first, end, rooms.scratch[ParallelSlot()]);
    finestLattice.Release(group.g);
  };
  // The finest octave's groups can run about atOnce at once (each is about
  // 2 (chunk + bands) cells behind the one above). Its placers wait for the
  // group above now and then (0.8-1.3 ms in all), so one more keeps the
  // chain going: 9 placers at 573² measured 0.78 ms against 0.82 with 8,
  // 0.81 with 10 and 0.88 with 7, side by side call by call.
  const OctaveLattice::GroupShape shape = OctaveLattice::kGroupShape;
  const int atOnce =
      static_cast<int>(finestLattice.Across().Points()) / (2 * (shape.chunk + shape.bands)) + 1;
  const int finestGroups = static_cast<int>(finestLattice.Groups());
  const int placers = std::clamp(atOnce + 1, 1, finestGroups);
  // While fewer later threads than this have come, the placers take the
  // coarser groups too.
  constexpr int kEnoughLater = 4;
  std::atomic<int> nextFinest{0};
  std::atomic<std::size_t> nextCoarser{0};
  std::atomic<int> came{0};  // threads come to the loop
  // Places the next coarser group in turn, if any is left.
  const auto placeCoarser = [&] {
    if (nextCoarser.load(std::memory_order_relaxed) >= coarserGroups.size()) return false;
    const std::size_t n = nextCoarser.fetch_add(1, std::memory_order_relaxed);
    if (n >= coarserGroups.size()) return false;
    place(coarserGroups[n]);
    return true;
  };

  // Whether the next coarser group in turn can run without waiting long: its
  // octave's group above it has begun. Such a group goes before any rows:
  // the rows of each coarser octave wait for its chain of groups, and the
  // finest octave's rows for all of them.
  const auto coarserCanStart = [&] {
    const std::size_t n = nextCoarser.load(std::memory_order_relaxed);
    if (n >= coarserGroups.size()) return false;
    const Group& group = coarserGroups[n];
    return group.g == 0 || group.lattice->GroupBegun(group.g - 1);
  };

  // The rows' tasks, perTask rows each: first each one's coarser octaves
  // (task t), then each one's finest octave (task tasks + t).
  const int perTask = RowsPerTask(columns);
  const int tasks = static_cast<int>(rooms.taskFilled.size());
  for (auto& filled : rooms.taskFilled) filled.store(0, std::memory_order_relaxed);
  const std::size_t bands = static_cast<std::size_t>(shape.bands);
  // A row reads its last writer band of each octave, which the group of
  // this many bands holds.
  const auto groupOf = [&](const OctaveLattice& lattice, int row) {
    return (lattice.Down().LastWriterOf(row) - 1) / bands;
  };
  // Whether the finest groups have filled rows first ... end - 1 of its work
  // grid.
  const auto finestReady = [&](int first, int end) {
    for (std::size_t g = groupOf(finestLattice, first); g <= groupOf(finestLattice, end - 1); ++g) {
      if (!finestLattice.GroupReleased(g)) return false;
    }
    return true;
  };
  // taskFilled[t]: 0 while task t's rows lack the coarser octaves, 1 once
  // they hold them, 2 once they hold the finest one too. A task adds the
  // finest octave itself if its groups are done by then, while the rows are
  // in its cache; else task tasks + t does, later.
  const auto filledOf = [&](int t) {
    return rooms.taskFilled[static_cast<std::size_t>(t)].load(std::memory_order_acquire);
  };
  const auto ready = [&](int t) {
    const int first = t % tasks * perTask;
    const int end = std::min(rows, first + perTask);
    if (t < tasks) {
      for (const auto& lattice : coarser) {
        if (!lattice->GroupDone(groupOf(*lattice, end - 1))) return false;
      }
      return true;
    }
    const int filled = filledOf(t - tasks);
    return filled == 2 || (filled == 1 && finestReady(first, end));
  };
  const auto addFinest = [&](int first, int end) {
    for (int row = first; row < end; ++row) {
      const double* finestRow = work.Row(row);
      double* heights = Heights.Row(row);
      for (int x = 0; x < columns; ++x) heights[x] = finestRow[x] + heights[x];
    }
  };
  const auto run = [&](int t) {
    const int first = t % tasks * perTask;
    const int end = std::min(rows, first + perTask);
    GENERATE_TRACE(generate_trace::kTaskStart, t);
    if (t < tasks) {
      FillRows(coarser, Heights, first, end, rooms.scratch[ParallelSlot()]);
      int filled = 1;
      if (finestReady(first, end)) {
        addFinest(first, end);
        filled = 2;
      }
      rooms.taskFilled[static_cast<std::size_t>(t)].store(filled, std::memory_order_release);
    } else if (filledOf(t - tasks) == 1) {
      addFinest(first, end);
    }
    GENERATE_TRACE(generate_trace::kTaskEnd, t);
  };
  std::atomic<int> nextTask{0};

  // The passes start inside the loop, on the first thread to come: the
  // other threads' wake-up, which takes far longer, runs meanwhile.
  std::atomic<bool> started{false};
  GENERATE_TRACE(generate_trace::kLoopBegin);
  ParallelEach(0, ParallelThreads(), [&](int) {
    GENERATE_TRACE(generate_trace::kLoopBody);
    const int order = came.fetch_add(1, std::memory_order_relaxed);
    if (order == 0) {
      StartPasses(lattices, Random);
      GENERATE_TRACE(generate_trace::kPassesStarted);
      started.store(true, std::memory_order_release);
    }
    for (int spins = 0; !started.load(std::memory_order_acquire);) PauseWaiting(spins);
    if (order < placers) {
      for (int g; (g = nextFinest.fetch_add(1, std::memory_order_relaxed)) < finestGroups;) {
        place({&finestLattice, static_cast<std::size_t>(g)});
        // As many coarser groups as GroupsInTurn hands out with group g of
        // the finest octave, the next ones in turn; but not while this
        // thread is the only one come: then the finest chain, which all
        // others follow, goes on at once.
        const int now = came.load(std::memory_order_relaxed);
        if (now > 1 && now - placers < kEnoughLater) {
          for (const auto& lattice : coarser) {
            if (static_cast<std::size_t>(g) < lattice->Groups()) placeCoarser();
          }
        }
      }
    }
    int spins = 0;
    for (int t; (t = nextTask.load(std::memory_order_relaxed)) < 2 * tasks;) {
      if (coarserCanStart() && placeCoarser()) {
        spins = 0;
      } else if (ready(t)) {
        if (nextTask.compare_exchange_weak(t, t + 1, std::memory_order_relaxed)) run(t);
        spins = 0;
      } else if (placeCoarser()) {
        spins = 0;
      } else {
        // The finest octave's rows wait for its groups, the last ones for
        // the last groups: the first thread to come adds them, the others
        // leave their cores to other work.
        if (t >= tasks && order > 0) break;
        PauseWaiting(spins);
      }
    }
    GENERATE_TRACE(generate_trace::kLoopBodyEnd);
  });
  GENERATE_TRACE(generate_trace::kLoopEnd);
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
  const bool small = static_cast<long long>(columns) * rows <= kGroupedCells &&
                     AllCornerBytes(octaves) <= kCornerBudget;
  if (!small) return Schedule::AllOctaves;
  if (ParallelThreads() >= kGroupedThreads) return Schedule::Grouped;
  return octaves > 1 ? Schedule::FinestBeside : Schedule::AllOctaves;
}

int SlabRowsFor(Schedule schedule, int rows, int octaves) {
  return schedule == Schedule::AllOctaves && AllCornerBytes(octaves) <= kCornerBudget
             ? rows
             : kSlabRows;
}

}  // namespace

void Generate(Grid& Heights, InterpolationState& state, GenerateRooms& kept,
              RandomSource& Random, float secondsSinceMidnight, const StatusSink& PutText,
              int octaves) {
  GENERATE_TRACE(generate_trace::kGenerateBegin);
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
  GENERATE_TRACE(generate_trace::kRoomsReady);
  if (schedule != Schedule::Grouped) StartPasses(lattices, Random);
  GENERATE_TRACE(generate_trace::kPassesStarted);

  const Slabs slabs = SlabsOf(rows, slabRows, octaves);
  // The percentages count the rows filled: (part + 1) / octaves / 2 once
  // that share of the rows is done.
  const auto reportAfter = [&](const Slabs& done) {
    return [&](std::size_t slab) {
      if (done.reportAfter[slab] >= 0) {
        PutText(PercentText((done.reportAfter[slab] + 1) / static_cast<double>(octaves) / 2));
      }
    };
  };
  if (schedule == Schedule::FinestBeside || schedule == Schedule::Grouped) {
    // One loop over every row: the percentages once it is done.
    if (schedule == Schedule::FinestBeside) {
      RunFinestBeside(lattices, Heights, rooms);
    } else {
      RunGrouped(lattices, Heights, rooms, Random);
    }
    for (int part = 0; part < octaves; ++part) {
      PutText(PercentText((part + 1) / static_cast<double>(octaves) / 2));
    }
  } else {
    RunSlabs(lattices, Heights, slabs, rooms.scratch, schedule == Schedule::OneThread,
             reportAfter(slabs));
  }
  GENERATE_TRACE(generate_trace::kGenerateEnd);
}

void Generate(Grid& Heights, InterpolationState& state, RandomSource& Random,
              float secondsSinceMidnight, const StatusSink& PutText, int octaves) {
  GenerateRooms rooms;
  Generate(Heights, state, rooms, Random, secondsSinceMidnight, PutText, octaves);
}
