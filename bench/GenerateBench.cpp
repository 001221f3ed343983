// Benchmarks of the height-field generator, on one thread and on all cores,
// against three bounds of its work on the same lattice: the fused arithmetic
// of all octaves, one read-modify-write pass per octave, and the serial
// lattice draws.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Generate.h"
#include "OctaveFill.h"
#include "OctaveLattice.h"
#include "Parallel.h"

namespace {

constexpr int kDrawingSide = 573;

void Quiet(const std::string&) {}

void PerCell(benchmark::State& state, int side) {
  state.counters["per_cell"] = benchmark::Counter(
      static_cast<double>(side) * side,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["threads"] = ParallelThreads();
}

// threads 0: all cores.
void RunGenerate(benchmark::State& state, int side, int threads) {
  const ThreadLimit limit(threads);
  Grid heights(side, side);
  InterpolationState interpolation;
  GenerateRooms rooms;
  RandomSource random;
  const StatusSink sink = Quiet;
  float seconds = 1000;
  for (auto _ : state) {
    Generate(heights, interpolation, rooms, random, seconds += 1, sink);
    benchmark::DoNotOptimize(heights.Data());
    benchmark::ClobberMemory();
  }
  PerCell(state, side);
}

// The eight octaves' weights at every column and row, as the fill uses them
// (the weights of the cell that writes each index last).
struct OctaveWeights {
  std::vector<double> column;  // weight of each column
  std::vector<double> columnComplement;
  std::vector<double> row;  // weight of each row
  std::vector<double> rowComplement;
};

std::vector<OctaveWeights> WeightsOf(int side) {
  InterpolationState interpolation;
  PrepareCosTable(interpolation);
  std::vector<OctaveWeights> octaves;
  for (int oct = 0; oct < kOctaves; ++oct) {
    const OctaveLattice lattice(interpolation, oct, side, side, 2);
    OctaveWeights weights;
    for (const LatticeAxis* axis : {&lattice.Across(), &lattice.Down()}) {
      std::vector<double>& w = axis == &lattice.Across() ? weights.column : weights.row;
      std::vector<double>& c =
          axis == &lattice.Across() ? weights.columnComplement : weights.rowComplement;
      for (int p = 0; p < side; ++p) {
        const std::size_t i = axis->LastWriterOf(p);
        w.push_back(axis->Weights(i)[p - axis->Side(i).first]);
        c.push_back(axis->Complements(i)[p - axis->Side(i).first]);
      }
    }
    octaves.push_back(std::move(weights));
  }
  return octaves;
}

}  // namespace

static void BM_Generate(benchmark::State& state) { RunGenerate(state, kDrawingSide, 1); }
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond);

static void BM_GenerateAllCores(benchmark::State& state) { RunGenerate(state, kDrawingSide, 0); }
BENCHMARK(BM_GenerateAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's area on as many threads as the argument says.
static void BM_GenerateThreads(benchmark::State& state) {
  RunGenerate(state, kDrawingSide, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_GenerateThreads)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_GenerateSize(benchmark::State& state) {
  RunGenerate(state, static_cast<int>(state.range(0)), 1);
}
BENCHMARK(BM_GenerateSize)->Arg(573)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(
    benchmark::kMillisecond);

// One thread with the fill's lanes chosen (0: the widest, AVX-512 where the
// processor has it; 1: AVX2 at most; 2: portable, which takes the lattice
// pass's portable code as well), side by side in one run.
static void BM_GenerateFillLanes(benchmark::State& state) {
  const FillLanes lanes[] = {FillLanes::Widest, FillLanes::Avx2, FillLanes::Portable};
  const ChosenFillLanes chosen(lanes[state.range(1)]);
  RunGenerate(state, static_cast<int>(state.range(0)), 1);
  state.counters["lanes"] = static_cast<double>(FillPathRunning());
}
BENCHMARK(BM_GenerateFillLanes)
    ->ArgNames({"side", "lanes"})
    ->ArgsProduct({{573, 4096}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

static void BM_GenerateSizeAllCores(benchmark::State& state) {
  RunGenerate(state, static_cast<int>(state.range(0)), 0);
}
BENCHMARK(BM_GenerateSizeAllCores)
    ->Arg(573)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Four doubles an instruction, as the fill computes them where the processor
// has AVX2 (and two elsewhere). The lanes' functions are all inlined, so
// GCC's note on passing such vectors without AVX does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
typedef double Quad __attribute__((vector_size(32)));
inline __attribute__((always_inline)) Quad LoadQuad(const double* p) {
  Quad v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline __attribute__((always_inline)) void StoreQuad(double* p, Quad v) {
  std::memcpy(p, &v, sizeof v);
}

// The fused octaves' arithmetic on four rows at once: the rows share each
// column weight, taken once for all four, and each row keeps its running
// sums in registers. `weights` holds the octaves' column weights a quad of
// columns at a time (quad q, octave k at (q * kOctaves + k) * 4); `blends`
// the rows' lefts and rights (octave k, row r: [2 (k * 4 + r)] and the next).
constexpr int kBoundRows = 4;
inline __attribute__((always_inline)) void FusedOctaveRows(double* const* rows, int quads,
                                                           const double* weights,
                                                           const double* blends) {
  for (int q = 0; q < quads; ++q) {
    Quad sum[kBoundRows];
    for (int r = 0; r < kBoundRows; ++r) sum[r] = LoadQuad(rows[r] + 4 * q);
    const double* w = weights + 4 * kOctaves * q;
    for (int oct = 0; oct < kOctaves; ++oct) {
      const Quad weight = LoadQuad(w + 4 * oct);
      const Quad complement = 1 - weight;
      for (int r = 0; r < kBoundRows; ++r) {
        const double* blend = blends + 2 * (oct * kBoundRows + r);
        sum[r] = (complement * blend[0] + weight * blend[1]) + sum[r];
      }
    }
    for (int r = 0; r < kBoundRows; ++r) StoreQuad(rows[r] + 4 * q, sum[r]);
  }
}

void FusedOctaveRowsPortable(double* const* rows, int quads, const double* weights,
                             const double* blends) {
  FusedOctaveRows(rows, quads, weights, blends);
}
#if defined(__x86_64__)
__attribute__((target("avx2"), flatten)) void FusedOctaveRowsAvx2(double* const* rows,
                                                                 int quads,
                                                                 const double* weights,
                                                                 const double* blends) {
  FusedOctaveRows(rows, quads, weights, blends);
}
#endif

// Bound: every pixel's eight octave values, each (1 - wx) left + wx right
// with the column weights from a table, summed in one pass over the pixels
// at the fill's width, four rows at a time. The corner blends of a row are
// taken as the row weights themselves: no lattice, no cells, no spreading
// of a cell's values over its columns. Any generator of this field does at
// least this arithmetic. (Whole quads of columns and groups of rows only.)
static void BM_BoundFusedOctaves(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const std::vector<OctaveWeights> octaves = WeightsOf(side);
  const int quads = side / 4;
  std::vector<double> weights(static_cast<std::size_t>(4) * kOctaves * quads);
  for (int q = 0; q < quads; ++q) {
    for (int oct = 0; oct < kOctaves; ++oct) {
      for (int c = 0; c < 4; ++c) {
        weights[(q * kOctaves + oct) * 4 + c] = octaves[oct].column[4 * q + c];
      }
    }
  }
  void (*fused)(double* const*, int, const double*, const double*) = FusedOctaveRowsPortable;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) fused = FusedOctaveRowsAvx2;
#endif
  Grid heights(side, side);
  double blends[2 * kOctaves * kBoundRows];
  for (auto _ : state) {
    for (int y = 0; y + kBoundRows <= side; y += kBoundRows) {
      double* rows[kBoundRows];
      for (int r = 0; r < kBoundRows; ++r) {
        rows[r] = heights.Row(y + r);
        for (int oct = 0; oct < kOctaves; ++oct) {
          blends[2 * (oct * kBoundRows + r)] = octaves[oct].rowComplement[y + r];
          blends[2 * (oct * kBoundRows + r) + 1] = octaves[oct].row[y + r];
        }
      }
      fused(rows, quads, weights.data(), blends);
    }
    benchmark::DoNotOptimize(heights.Data());
    benchmark::ClobberMemory();
  }
  PerCell(state, side);
  state.counters["avx2"] = fused != FusedOctaveRowsPortable;
}
BENCHMARK(BM_BoundFusedOctaves)->Arg(573)->Arg(4096)->Unit(benchmark::kMillisecond);

// One octave's read-modify-write pass over the whole of heights, at the
// fill's width.
inline __attribute__((always_inline)) void OctavePass(Grid& heights, const OctaveWeights& weights) {
  const int quads = heights.Columns() / 4;
  for (int y = 0; y < heights.Rows(); ++y) {
    double* row = heights.Row(y);
    const double left = weights.rowComplement[y];
    const double right = weights.row[y];
    for (int q = 0; q < quads; ++q) {
      StoreQuad(row + 4 * q, (LoadQuad(weights.columnComplement.data() + 4 * q) * left +
                              LoadQuad(weights.column.data() + 4 * q) * right) +
                                 LoadQuad(row + 4 * q));
    }
  }
}

void OctavePassPortable(Grid& heights, const OctaveWeights& weights) {
  OctavePass(heights, weights);
}
#if defined(__x86_64__)
__attribute__((target("avx2"), flatten)) void OctavePassAvx2(Grid& heights,
                                                            const OctaveWeights& weights) {
  OctavePass(heights, weights);
}
#endif

// Bound: the same arithmetic as eight read-modify-write passes over Heights,
// one octave each, as an unfused generator must make them, at the fill's
// width. (Whole quads of columns only.)
static void BM_BoundOctavePasses(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const std::vector<OctaveWeights> octaves = WeightsOf(side);
  void (*pass)(Grid&, const OctaveWeights&) = OctavePassPortable;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) pass = OctavePassAvx2;
#endif
  Grid heights(side, side);
  for (auto _ : state) {
    for (const OctaveWeights& weights : octaves) pass(heights, weights);
    benchmark::DoNotOptimize(heights.Data());
    benchmark::ClobberMemory();
  }
  PerCell(state, side);
  state.counters["avx2"] = pass != OctavePassPortable;
}
BENCHMARK(BM_BoundOctavePasses)->Arg(573)->Arg(4096)->Unit(benchmark::kMillisecond);

// Bound: the 351 568 lattice values of the eight octaves, drawn one after
// another as the draws' order demands, and stored.
static void BM_BoundLatticeDraws(benchmark::State& state) {
  std::vector<double> values;
  for (int oct = 0; oct < kOctaves; ++oct) {
    values.resize(values.size() + ((4 << oct) + 1) * ((4 << oct) + 1));
  }
  RandomSource random;
  for (auto _ : state) {
    random.Reseed(1000);
    std::size_t k = 0;
    for (int oct = 0; oct < kOctaves; ++oct) {
      const double amp = 512 >> oct;
      const std::size_t points = static_cast<std::size_t>((4 << oct) + 1) * ((4 << oct) + 1);
      for (std::size_t p = 0; p < points; ++p, ++k) {
        const double r = random.Next();
        values[k] = r * amp * 2 - amp;
      }
    }
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BoundLatticeDraws)->Unit(benchmark::kMillisecond);

// The cosine table, as the first click of the program's life builds it.
static void BM_CosTable(benchmark::State& state) {
  for (auto _ : state) {
    InterpolationState interpolation;
    PrepareCosTable(interpolation);
    benchmark::DoNotOptimize(interpolation.CosTable.data());
  }
}
BENCHMARK(BM_CosTable)->Unit(benchmark::kMicrosecond);

// The finest octave's lattice pass over the window's area on one core, 32
// bands at a time, keeping two slabs' worth: as Generate runs it on one
// thread (interleave 0), or with `interleave` bands side by side, each two
// cells behind the one above; with every cell making its own draw
// (drawsInChain) or each band's draws made ahead.
void RunFinestLattice(benchmark::State& state, int interleave, bool drawsInChain = false) {
  InterpolationState interpolation;
  PrepareCosTable(interpolation);
  OctaveLattice lattice(interpolation, kOctaves - 1, kDrawingSide, kDrawingSide, 68);
  lattice.DrawInChain(drawsInChain);
  RandomSource random;
  for (auto _ : state) {
    lattice.Start(random);
    for (std::size_t band = 32; band < lattice.Down().Sides() + 32; band += 32) {
      if (interleave == 0) {
        lattice.PlaceThrough(band);
      } else {
        lattice.PlaceThrough(band, {interleave, 2});
      }
    }
    benchmark::ClobberMemory();
  }
}

// The serial pass: two bands side by side, the lower one eight cells behind,
// each cell drawing its own value, as the pass was before the draws went
// ahead of the cells. It is one chain of dependent arithmetic per band and
// runs on one core whatever the thread count; the yardstick of
// BM_GenerateAllCores.
static void BM_FinestLatticeSerial(benchmark::State& state) { RunFinestLattice(state, 0, true); }
BENCHMARK(BM_FinestLatticeSerial)->Unit(benchmark::kMicrosecond);

// The same pass with each band's draws made ahead, as Generate runs it now.
static void BM_FinestLatticeDrawsAhead(benchmark::State& state) { RunFinestLattice(state, 0); }
BENCHMARK(BM_FinestLatticeDrawsAhead)->Unit(benchmark::kMicrosecond);

// The bands side by side as the groups run them, on one core.
static void BM_FinestLatticeInterleave(benchmark::State& state) {
  RunFinestLattice(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_FinestLatticeInterleave)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond);

// The pass in groups on all cores (or as many as the first argument says),
// every band kept; groups of the second argument's bands, chunks of the
// third's cells.
static void BM_FinestLatticeGroups(benchmark::State& state) {
  const ThreadLimit limit(static_cast<int>(state.range(0)));
  const OctaveLattice::GroupShape shape{static_cast<int>(state.range(1)),
                                        static_cast<int>(state.range(2))};
  InterpolationState interpolation;
  PrepareCosTable(interpolation);
  OctaveLattice lattice(interpolation, kOctaves - 1, kDrawingSide, kDrawingSide, kDrawingSide);
  RandomSource random;
  const std::size_t groups = lattice.Groups(shape);
  for (auto _ : state) {
    lattice.Start(random);
    std::atomic<std::size_t> next{0};
    ParallelEach(0, ParallelThreads(), [&](int) {
      for (std::size_t g; (g = next.fetch_add(1)) < groups;) lattice.RunGroup(g, shape);
    });
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = ParallelThreads();
}
BENCHMARK(BM_FinestLatticeGroups)
    ->ArgsProduct({{0, 1, 2, 4, 8}, {2, 4, 8}, {16, 32, 48}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
