// Benchmarks of the coloring pass, on one thread and on all cores, against
// the same blend on whole rows at vector width, and of the whole
// seed-to-picture render.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ColorPass.h"
#include "Generate.h"
#include "Mix.h"
#include "Parallel.h"
#include "RenderLandscape.h"

namespace {

constexpr float kBenchSeed = 45296.5f;
constexpr float kBenchClick = 300;

const StatusSink kNoStatus = [](const std::string&) {};

// A real landscape, so that land, water and slope signs fall as they do.
const Grid& BenchHeights() {
  static const Grid heights = [] {
    Grid grid(kDrawingSide, kDrawingSide);
    InterpolationState state;
    RandomSource random;
    Generate(grid, state, random, kBenchSeed, kNoStatus);
    return grid;
  }();
  return heights;
}

typedef double Doubles __attribute__((vector_size(16)));
typedef long long Masks __attribute__((vector_size(16)));

Doubles Load(const double* p) {
  Doubles v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Bound: the blend the pass makes, on whole rows at vector width, two pixels
// an instruction: the slope from its six height reads, one weight, the clamp
// and the three rounded channels of one Mix, one 32-bit store. No land test,
// no choice of colors, no wrapped edges (the last two columns are left out),
// one thread. The pass cannot do less per pixel.
void BlendRows(const Grid& heights, PackedColor color, std::uint32_t* pixels) {
  const int columns = heights.Columns();
  const int rows = heights.Rows();
  const Doubles red = {double(color & 0xFF), double(color & 0xFF)};
  const Doubles green = {double((color >> 8) & 0xFF), double((color >> 8) & 0xFF)};
  const Doubles blue = {double(color >> 16), double(color >> 16)};
  constexpr double kShift = 6755399441055744.0;
  const Masks shift = (Masks)Doubles{kShift, kShift};
  for (int y = 0; y + 2 < rows; ++y) {
    const double* row0 = heights.Row(y);
    const double* row1 = heights.Row(y + 1);
    const double* row2 = heights.Row(y + 2);
    std::uint32_t* out = pixels + static_cast<std::size_t>(y) * columns;
    for (int x = 0; x + 4 <= columns; x += 2) {
      const Doubles d1 = Load(row0 + x) - Load(row1 + x + 1);
      const Doubles d2 = Load(row0 + x + 1) - Load(row1 + x + 2);
      const Doubles d3 = Load(row1 + x) - Load(row2 + x + 1);
      const Doubles slope = ((d3 + d2) / 2 + d1) / 2;
      Doubles p = (Doubles)((Masks)slope & ~(Masks){INT64_MIN, INT64_MIN}) / 16;
      p = (Doubles)(((Masks)p & ~(p > 1)) | ((Masks)Doubles{1, 1} & (p > 1)));
      p = (Doubles)((Masks)p & ~(p < 0));
      const Doubles q = 1 - p;
      const Masks r = (Masks)((red * q + 255 * p) + kShift) - shift;
      const Masks g = (Masks)((green * q + 255 * p) + kShift) - shift;
      const Masks b = (Masks)((blue * q + 255 * p) + kShift) - shift;
      const Masks packed = r + 256 * g + 65536 * b;
      out[x] = static_cast<std::uint32_t>(packed[0]);
      out[x + 1] = static_cast<std::uint32_t>(packed[1]);
    }
  }
}

void SetPixelCounter(benchmark::State& state, double pixels) {
  state.counters["per_pixel"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate |
                                     benchmark::Counter::kInvert);
  state.counters["threads"] = ParallelThreads();
}

void BM_BoundColorBlend(benchmark::State& state) {
  const Grid& heights = BenchHeights();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kDrawingSide) * kDrawingSide);
  PackedColor color = 0x187FB0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(color);
    BlendRows(heights, color, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  SetPixelCounter(state, static_cast<double>(pixels.size()));
}
BENCHMARK(BM_BoundColorBlend)->Unit(benchmark::kMillisecond);

// The window's pass, with its Slopes grid (threads 0: all cores).
void RunColorPass(benchmark::State& state, int threads) {
  const ThreadLimit limit(threads);
  const Grid& heights = BenchHeights();
  Grid slopes(kDrawingSide, kDrawingSide);
  MemoryPicture picture(kDrawingSide, kDrawingSide);
  RandomSource random;
  for (auto _ : state) {
    random.Reseed(kBenchSeed);
    ColorPass(heights, slopes, kBenchClick, random, picture.Dc(), kNoStatus);
    benchmark::ClobberMemory();
  }
  SetPixelCounter(state, static_cast<double>(kDrawingSide) * kDrawingSide);
}

void BM_ColorPass(benchmark::State& state) { RunColorPass(state, 1); }
BENCHMARK(BM_ColorPass)->Unit(benchmark::kMillisecond);

void BM_ColorPassAllCores(benchmark::State& state) { RunColorPass(state, 0); }
BENCHMARK(BM_ColorPassAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seed to finished picture, as the render tool and a click do it: grids
// allocated, Generate, the pass. The interpolation state lives on, as in the
// window.
void RenderBench(benchmark::State& state, int side) {
  MemoryPicture picture(side, side);
  InterpolationState interpolation;
  RandomSource random;
  for (auto _ : state) {
    Grid heights = RenderLandscape(side, side, kBenchSeed, kBenchClick, interpolation, random,
                                   picture.Dc(), kNoStatus);
    benchmark::DoNotOptimize(heights.Data());
  }
  SetPixelCounter(state, static_cast<double>(side) * side);
}

void BM_RenderTool(benchmark::State& state) { RenderBench(state, kDrawingSide); }
BENCHMARK(BM_RenderTool)->Unit(benchmark::kMillisecond);

void BM_RenderSize(benchmark::State& state) {
  RenderBench(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_RenderSize)->Arg(573)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
