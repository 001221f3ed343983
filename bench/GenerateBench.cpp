// Benchmarks of the height-field generator: one whole Generate on the
// window's 573 x 573 area, the floor it is measured against, and the cost per
// cell as the area grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CellFill.h"
#include "Generate.h"
#include "GenerateWith.h"
#include "LatticeAxis.h"

namespace {

constexpr int kWindowSide = 573;

void Quiet(const std::string&) {}

void RunGenerate(benchmark::State& state, int side) {
  Grid heights(side, side);
  InterpolationState interpolation;
  RandomSource random;
  const StatusSink sink = Quiet;
  float seconds = 1000;
  for (auto _ : state) {
    Generate(heights, interpolation, random, seconds += 1, sink);
    benchmark::DoNotOptimize(heights.Data());
    benchmark::ClobberMemory();
  }
  state.counters["per_cell"] = benchmark::Counter(
      static_cast<double>(side) * side,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One rectangle of the floor: the cells one Interpolate call writes and the
// column weights it uses.
struct FloorCell {
  CellSpan columns;
  CellSpan rows;
  const double* weights;
  const double* rowValues;  // a and b of each row, from a table as well
};

}  // namespace

static void BM_Generate(benchmark::State& state) { RunGenerate(state, kWindowSide); }
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond);

// The least any generator of this field must do: the same 4 133 872 cell
// writes, each (1 - w) * a + w * b with w from a table, in the same
// rectangles and order. Nothing else: no draws, no corners, no sums.
static void BM_GenerateFloor(benchmark::State& state) {
  InterpolationState interpolation;
  PrepareCosTable(interpolation);
  Grid work(kWindowSide, kWindowSide);
  const double last = kWindowSide - 1;
  std::vector<LatticeAxis> axes(kOctaves);
  std::vector<FloorCell> cells;
  for (int oct = 0; oct < kOctaves; ++oct) {
    LatticeAxis& axis = axes[oct];
    axis.Build(interpolation, last, last / (4 << oct), kWindowSide);
    for (std::size_t j = 1; j < axis.Points(); ++j) {
      for (std::size_t i = 1; i < axis.Points(); ++i) {
        cells.push_back({axis.Side(i), axis.Side(j), axis.Weights(i), axis.Complements(j)});
      }
    }
  }
  long long writes = 0;
  for (const FloorCell& cell : cells) writes += 1LL * cell.columns.count * cell.rows.count;
  if (writes != 4133872) state.SkipWithError("the floor does not write what Generate writes");

  double* data = work.Data();
  const std::ptrdiff_t pitch = work.Columns();
  for (auto _ : state) {
    for (const FloorCell& cell : cells) {
      double* out = data + cell.rows.first * pitch + cell.columns.first;
      for (int r = 0; r < cell.rows.count; ++r, out += pitch) {
        const double a = cell.rowValues[r];
        const double b = 1 - a;
        for (int c = 0; c < cell.columns.count; ++c) {
          const double w = cell.weights[c];
          out[c] = (1 - w) * a + w * b;
        }
      }
    }
    benchmark::DoNotOptimize(data);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GenerateFloor)->Unit(benchmark::kMillisecond);

static void BM_GenerateSize(benchmark::State& state) {
  RunGenerate(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_GenerateSize)
    ->Arg(573)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond);
