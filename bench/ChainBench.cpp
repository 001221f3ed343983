// The lattice pass's dependency shape on plain doubles, without its stores
// of corners: each cell needs the cell before it and the row above two cells
// later. The schedules the pass could take (rows side by side on one core,
// groups of rows on several cores each a chunk behind the group above) run
// on it, so that what a schedule gains on this machine is measured apart
// from what the pass's own memory traffic costs. Every schedule gives the
// serial values, bit for bit (checked once before the timing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Parallel.h"

namespace {

constexpr int kSide = 513;  // points a row, and rows: the finest lattice at 573²
constexpr int kReach = 2;   // a cell reads the row above this many cells on

// Row 0 and column 0 are given; cell (r, c) of the others is two dependent
// multiply-adds on the cell before it and the cell of the row above kReach
// further on (the row above's last cells read its last one). Doubles, no
// fused multiply-add: about as long a chain a cell as the pass's.
struct ChainGrid {
  std::vector<double> v = std::vector<double>(static_cast<std::size_t>(kSide) * kSide);
  double* Row(int r) { return v.data() + static_cast<std::size_t>(r) * kSide; }

  void Reset() {
    for (int c = 0; c < kSide; ++c) v[c] = 0.001 * c;
    for (int r = 1; r < kSide; ++r) Row(r)[0] = 0.002 * r;
  }
  [[gnu::always_inline]] static double Cell(double before, double above) {
    const double t = 0.75 * before + 0.25 * above;
    return 0.999 * t + 0.0005;
  }
  [[gnu::always_inline]] void Step(int r, int c, double& carry) {
    carry = Cell(carry, Row(r - 1)[std::min(c + kReach, kSide - 1)]);
    Row(r)[c] = carry;
  }
};

// Rows first ... first + N - 1 side by side on this core, each kReach + 1
// cells behind the one above, steps begin ... end - 1 of the first row
// (step t: row k at cell t - k (kReach + 1)).
template <int N>
void StepsSideBySide(ChainGrid& grid, int first, int begin, int end, double* carry) {
  constexpr int kSkew = kReach + 1;
  for (int t = begin; t < end; ++t) {
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
      const int c = t - k * kSkew;
      if (c >= 1 && c < kSide) grid.Step(first + k, c, carry[k]);
    }
  }
}

template <int N>
void RowsSideBySide(ChainGrid& grid, int first, int rows, int chunk, const std::atomic<int>* above,
                    std::atomic<int>* reached) {
  constexpr int kSkew = kReach + 1;
  double carry[8];
  for (int k = 0; k < rows; ++k) carry[k] = grid.Row(first + k)[0];
  const int steps = kSide + (N - 1) * kSkew;
  for (int begin = 0; begin < steps; begin += chunk) {
    const int end = std::min(steps, begin + chunk);
    if (above) {
      const int needed = std::min(end - 1 + kReach, kSide - 1);
      while (above->load(std::memory_order_acquire) < needed) SpinPause();
    }
    StepsSideBySide<N>(grid, first, begin, end, carry);
    if (reached) {
      reached->store(std::min(end - 1 - (N - 1) * kSkew, kSide - 1), std::memory_order_release);
    }
  }
}

// Rows 1 ... kSide - 1, `bands` rows side by side (the last group may be
// shorter: it runs as that many).
void RunRows(ChainGrid& grid, int first, int rows, int chunk, const std::atomic<int>* above,
             std::atomic<int>* reached) {
  switch (rows) {
    case 1: RowsSideBySide<1>(grid, first, rows, chunk, above, reached); break;
    case 2: RowsSideBySide<2>(grid, first, rows, chunk, above, reached); break;
    case 3: RowsSideBySide<3>(grid, first, rows, chunk, above, reached); break;
    case 4: RowsSideBySide<4>(grid, first, rows, chunk, above, reached); break;
    case 5: RowsSideBySide<5>(grid, first, rows, chunk, above, reached); break;
    case 6: RowsSideBySide<6>(grid, first, rows, chunk, above, reached); break;
    case 7: RowsSideBySide<7>(grid, first, rows, chunk, above, reached); break;
    case 8: RowsSideBySide<8>(grid, first, rows, chunk, above, reached); break;
    default: throw std::logic_error("at most 8 rows side by side");
  }
}

void OneCore(ChainGrid& grid, int bands) {
  for (int first = 1; first < kSide; first += bands) {
    RunRows(grid, first, std::min(bands, kSide - first), kSide + 8 * (kReach + 1), nullptr,
            nullptr);
  }
}

// Groups of `bands` rows handed out in order by a counter, each a chunk of
// `chunk` steps at a time once the group above has reached the cells the
// chunk reads, on every thread the limit allows.
struct Reached {
  alignas(64) std::atomic<int> step{-1};
};

void Groups(ChainGrid& grid, int bands, int chunk, std::vector<Reached>& reached) {
  const int groups = (kSide - 1 + bands - 1) / bands;
  for (int g = 0; g < groups; ++g) reached[g].step.store(-1, std::memory_order_relaxed);
  std::atomic<int> next{0};
  ParallelEach(0, ParallelThreads(), [&](int) {
    for (int g; (g = next.fetch_add(1, std::memory_order_relaxed)) < groups;) {
      const int first = 1 + g * bands;
      RunRows(grid, first, std::min(bands, kSide - first), chunk,
              g > 0 ? &reached[g - 1].step : nullptr, &reached[g].step);
    }
  });
}

void CheckAgainstSerial(ChainGrid& grid) {
  ChainGrid serial;
  serial.Reset();
  OneCore(serial, 1);
  if (std::memcmp(serial.v.data(), grid.v.data(), grid.v.size() * sizeof(double)) != 0) {
    throw std::logic_error("a schedule of the chain gave other values than the serial one");
  }
}

void PerCell(benchmark::State& state) {
  state.counters["per_cell"] = benchmark::Counter(
      static_cast<double>(kSide - 1) * (kSide - 1),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

// One core, `bands` rows side by side (1: the serial chain).
static void BM_ChainOneCore(benchmark::State& state) {
  const int bands = static_cast<int>(state.range(0));
  ChainGrid grid;
  grid.Reset();
  OneCore(grid, bands);
  CheckAgainstSerial(grid);
  for (auto _ : state) {
    OneCore(grid, bands);
    benchmark::ClobberMemory();
  }
  PerCell(state);
}
BENCHMARK(BM_ChainOneCore)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

// Groups on threads (first argument, 0: all cores) of `bands` rows (second)
// in chunks of cells (third).
static void BM_ChainGroups(benchmark::State& state) {
  const ThreadLimit limit(static_cast<int>(state.range(0)));
  const int bands = static_cast<int>(state.range(1));
  const int chunk = static_cast<int>(state.range(2));
  ChainGrid grid;
  grid.Reset();
  std::vector<Reached> reached(kSide);
  Groups(grid, bands, chunk, reached);
  CheckAgainstSerial(grid);
  for (auto _ : state) {
    Groups(grid, bands, chunk, reached);
    benchmark::ClobberMemory();
  }
  PerCell(state);
  state.counters["threads"] = ParallelThreads();
}
BENCHMARK(BM_ChainGroups)
    ->ArgsProduct({{2, 4, 8, 0}, {2, 4, 8}, {16, 32, 64}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
