// Benchmarks of the fly view: one frame at the drawing area's size from the
// prepared landscape, its plain definition, and a bound below any frame: one
// pass of writes over the frame's pixels, which every frame makes at least.
#include <benchmark/benchmark.h>

#include <cstring>

#include "DrawingArea.h"
#include "FlyView.h"
#include "RenderLandscape.h"

namespace {

struct FlyLandscape {
  FlyLandscape() {
    InterpolationState state;
    RandomSource random;
    heights = RenderLandscape(kDrawingSide, kDrawingSide, 45296.5f, 300, state, random,
                              picture.Dc(), [](const std::string&) {});
    view.SetLandscape(heights, 300, PixelsOf(picture.Dc()));
  }
  // A camera a little above the ground, looking along a diagonal.
  CameraPose Pose() const {
    return {200.5f, 350.25f, view.SurfaceAt(200.5, 350.25) + 200, 33, 0};
  }
  MemoryPicture picture{kDrawingSide, kDrawingSide};
  Grid heights;
  FlyView view;
};

}  // namespace

static void BM_FlyFrame(benchmark::State& state) {
  FlyLandscape land;
  MemoryPicture frame(kDrawingSide, kDrawingSide);
  const CameraPose pose = land.Pose();
  for (auto _ : state) {
    land.view.Draw(pose, PixelsOf(frame.Dc()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FlyFrame)->Unit(benchmark::kMillisecond);

static void BM_FlyFramePlain(benchmark::State& state) {
  FlyLandscape land;
  MemoryPicture frame(kDrawingSide, kDrawingSide);
  const CameraPose pose = land.Pose();
  for (auto _ : state) {
    DrawFlyFramePlain(land.heights, 300, PixelsOf(land.picture.Dc()), pose, PixelsOf(frame.Dc()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FlyFramePlain)->Unit(benchmark::kMillisecond);

// The bound: every pixel of the frame written once.
static void BM_FlyFrameBound(benchmark::State& state) {
  MemoryPicture frame(kDrawingSide, kDrawingSide);
  const PixelView view = PixelsOf(frame.Dc());
  for (auto _ : state) {
    for (int r = 0; r < view.height; ++r) {
      std::memset(view.RowAt(r), r & 0xFF, static_cast<std::size_t>(view.width) * 4);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FlyFrameBound)->Unit(benchmark::kMillisecond);
