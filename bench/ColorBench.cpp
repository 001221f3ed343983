// Benchmarks of the coloring pass against a floor kernel that does only the
// pass's unavoidable work, and of the whole seed-to-picture render.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ColorPass.h"
#include "Generate.h"
#include "Mix.h"
#include "RenderLandscape.h"

namespace {

constexpr float kBenchSeed = 45296.5f;
constexpr float kBenchClick = 300;

const StatusSink kNoStatus = [](const std::string&) {};

// A real landscape, so that land, water and slope signs fall as they do.
const Grid& BenchHeights() {
  static const Grid heights = [] {
    Grid grid(kWindowSide, kWindowSide);
    InterpolationState state;
    RandomSource random;
    Generate(grid, state, random, kBenchSeed, kNoStatus);
    return grid;
  }();
  return heights;
}

inline int Wrap(int i, int n) { return i < n ? i : i % n; }

// What no coloring pass can avoid: six wrapped height reads, the slope, one
// blend and one 32-bit store per pixel. No slope grid, no land test, no
// SetPixel.
void FloorKernel(const Grid& heights, PackedColor color, std::uint32_t* pixels) {
  const int columns = heights.Columns();
  const int rows = heights.Rows();
  for (int y = 0; y < rows; ++y) {
    const double* row0 = heights.Row(y);
    const double* row1 = heights.Row(Wrap(y + 1, rows));
    const double* row2 = heights.Row(Wrap(y + 2, rows));
    std::uint32_t* out = pixels + static_cast<std::size_t>(y) * columns;
    for (int x = 0; x < columns; ++x) {
      const int x1 = Wrap(x + 1, columns);
      const int x2 = Wrap(x + 2, columns);
      const double d1 = row0[x] - row1[x1];
      const double d2 = row0[x1] - row1[x2];
      const double d3 = row1[x] - row2[x1];
      const double slope = ((d3 + d2) / 2 + d1) / 2;
      out[x] = Mix(color, slope < 0 ? kWhite : kBlack, std::fabs(slope) / 16);
    }
  }
}

void SetPixelCounter(benchmark::State& state, double pixels) {
  state.counters["per_pixel"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate |
                                     benchmark::Counter::kInvert);
}

void BM_ColorPassFloor(benchmark::State& state) {
  const Grid& heights = BenchHeights();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWindowSide) * kWindowSide);
  PackedColor color = 0x187FB0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(color);
    FloorKernel(heights, color, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  SetPixelCounter(state, static_cast<double>(pixels.size()));
}
BENCHMARK(BM_ColorPassFloor)->Unit(benchmark::kMillisecond);

void BM_ColorPass(benchmark::State& state) {
  const Grid& heights = BenchHeights();
  Grid slopes(kWindowSide, kWindowSide);
  MemoryPicture picture(kWindowSide, kWindowSide);
  RandomSource random;
  for (auto _ : state) {
    random.Reseed(kBenchSeed);
    ColorPass(heights, slopes, kBenchClick, random, picture.Dc(), kNoStatus);
    benchmark::ClobberMemory();
  }
  SetPixelCounter(state, static_cast<double>(kWindowSide) * kWindowSide);
}
BENCHMARK(BM_ColorPass)->Unit(benchmark::kMillisecond);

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

void BM_RenderTool(benchmark::State& state) { RenderBench(state, kWindowSide); }
BENCHMARK(BM_RenderTool)->Unit(benchmark::kMillisecond);

void BM_RenderSize(benchmark::State& state) {
  RenderBench(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_RenderSize)->Arg(573)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
