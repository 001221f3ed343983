// A peer in the benchmarks: libnoise's Perlin fBm, eight octaves, over the
// same areas as BM_GenerateSize, on one core and on all cores, so that each
// run measures Generate's lead beside it.
#include <benchmark/benchmark.h>

#include <libnoise/noise.h>

#include "Grid.h"
#include "Parallel.h"

namespace {

// One value per pixel: an eight-octave Perlin fBm sampled on a lattice of
// the same frequency as Generate's coarsest octave (four cells a side), in
// rows shared out over the threads.
void RunPerlin(benchmark::State& state, int threads) {
  const ThreadLimit limit(threads);
  const int side = static_cast<int>(state.range(0));
  noise::module::Perlin perlin;
  perlin.SetOctaveCount(8);
  perlin.SetFrequency(4.0);
  perlin.SetNoiseQuality(noise::QUALITY_STD);
  Grid heights(side, side);
  const double scale = 1.0 / side;
  for (auto _ : state) {
    ParallelBands(0, side, 4, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        double* row = heights.Row(y);
        for (int x = 0; x < side; ++x) row[x] = perlin.GetValue(x * scale, y * scale, 0.5);
      }
    });
    benchmark::DoNotOptimize(heights.Data());
    benchmark::ClobberMemory();
  }
  state.counters["per_cell"] = benchmark::Counter(
      static_cast<double>(side) * side,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["threads"] = ParallelThreads();
}

}  // namespace

static void BM_PeerPerlinFbm(benchmark::State& state) { RunPerlin(state, 1); }
BENCHMARK(BM_PeerPerlinFbm)->Arg(573)->Arg(4096)->Unit(benchmark::kMillisecond);

static void BM_PeerPerlinFbmAllCores(benchmark::State& state) { RunPerlin(state, 0); }
BENCHMARK(BM_PeerPerlinFbmAllCores)
    ->Arg(573)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
