// Benchmarks of the window's handlers on the headless window: a whole click
// (build and color with its status texts drawn) and one scrolling tick.
#include <benchmark/benchmark.h>

#include "Form1.h"
#include "HeadlessWindow.h"

static void BM_ClickSequence(benchmark::State& state) {
  HeadlessWindow window;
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
  HeadlessWindow window;
  Form1 form(window);
  form.Load();
  form.MouseDown(1, 0, 100, 300);
  form.MouseMove(0, 0, 500, 100);
  for (auto _ : state) form.Timer();
  benchmark::DoNotOptimize(form.OffsetX);
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);
