// Benchmarks of the window's handlers on the headless window: a whole click
// (build and color with its status texts drawn), one scrolling tick, the
// scaled copy a present makes, and the S key's save.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "Form1.h"
#include "HeadlessWindow.h"
#include "Letterbox.h"
#include "SaveLandscape.h"

static void BM_ClickSequence(benchmark::State& state) {
  HeadlessWindow window(kDrawingSide, kDrawingSide);
  Form1 form(window);
  form.Load();
  float seconds = 1000;
  for (auto _ : state) {
    window.SetTimeOfDay(seconds += 1);
    form.MouseDown(1, 0, 100, 300);
    window.Transcript.clear();
  }
}
BENCHMARK(BM_ClickSequence)->Unit(benchmark::kMillisecond);

static void BM_Tick(benchmark::State& state) {
  HeadlessWindow window(kDrawingSide, kDrawingSide);
  Form1 form(window);
  form.Load();
  form.MouseDown(1, 0, 100, 300);
  form.MouseMove(0, 0, 500, 100);
  for (auto _ : state) form.Timer();
  benchmark::DoNotOptimize(form.OffsetX);
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);

// The picture scaled into a window of the given size, as each present does.
static void BM_Letterbox(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  HeadlessWindow window(kDrawingSide, kDrawingSide);
  const PixelView picture = PixelsOf(window.BackingDC());
  const Letterbox box = FitDrawingArea(width, height, picture.width, picture.height);
  std::vector<std::uint32_t> screen(static_cast<std::size_t>(width) * height);
  for (auto _ : state) {
    DrawLetterboxed(picture, box, screen.data(), width, height, width);
    benchmark::ClobberMemory();
  }
  state.SetLabel("x" + std::to_string(box.Scale));
}
BENCHMARK(BM_Letterbox)->Args({573, 573})->Args({1920, 1080})->Args({1600, 1300})->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

// One save: the landscape rebuilt from its seed and click and written as its
// two PNGs into a fresh folder.
static void BM_SaveLandscape(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "markvidd-bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path folder = pattern;
  for (auto _ : state) {
    SaveLandscape(45296.5f, 300, folder);
    state.PauseTiming();
    std::filesystem::remove_all(folder / "Markvidd");
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveLandscape)->Unit(benchmark::kMillisecond)->UseRealTime();

// One status text, as the click shows 37 of them.
static void BM_StatusText(benchmark::State& state) {
  HeadlessWindow window(kDrawingSide, kDrawingSide);
  Form1 form(window);
  form.Load();
  for (auto _ : state) {
    form.PutText("Skuggar 47%");
    window.Transcript.clear();
  }
}
BENCHMARK(BM_StatusText)->Unit(benchmark::kMicrosecond);
