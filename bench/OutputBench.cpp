// Benchmarks of the render tool's writers on a real landscape, on one thread
// and on all cores, each beside a floor that only makes the rows the writer
// must make (the picture's RGB bytes, or one read of every height) on one
// thread, without filtering, compressing or writing them: floor_ms.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ExrWriter.h"
#include "HeightsFile.h"
#include "LandscapeMetadata.h"
#include "Parallel.h"
#include "PngWriter.h"
#include "RenderLandscape.h"

namespace {

constexpr float kBenchSeed = 45296.5f;

struct Landscape {
  explicit Landscape(int side) : picture(side, side) {
    InterpolationState state;
    RandomSource random;
    // The click in the middle row: land and water at every size.
    heights = RenderLandscape(side, side, kBenchSeed, static_cast<float>(side / 2), state, random,
                              picture.Dc(), [](const std::string&) {});
  }
  MemoryPicture picture;
  Grid heights;
};

const Landscape& LandscapeOf(int side) {
  static Landscape small(kDrawingSide);
  static Landscape large(2048);
  return side == kDrawingSide ? small : large;
}

// The floor: every row of the picture as RGB bytes, or every height read once.
double FloorSeconds(const Landscape& landscape, bool picture) {
  const PixelView view = PixelsOf(landscape.picture.Dc());
  std::vector<unsigned char> row(static_cast<std::size_t>(view.width) * 3);
  double sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int y = 0; y < view.height; ++y) {
    if (picture) {
      PictureRowAsRgb(view, y, row.data());
      benchmark::DoNotOptimize(row.data());
    } else {
      const double* cells = landscape.heights.Row(y);
      for (int x = 0; x < view.width; ++x) sum += cells[x];
    }
  }
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using Writer = std::function<void(std::FILE*, const Landscape&)>;

void RunWriter(benchmark::State& state, const Writer& write, bool picture) {
  const int side = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const Landscape& landscape = LandscapeOf(side);
  std::FILE* file = std::tmpfile();
  if (!file) {
    state.SkipWithError("no temporary file");
    return;
  }
  const ThreadLimit limit(threads);
  double floor = 0;
  for (auto _ : state) {
    std::rewind(file);
    if (ftruncate(fileno(file), 0) != 0) state.SkipWithError("cannot truncate");
    write(file, landscape);
    std::fflush(file);
    state.PauseTiming();
    floor += FloorSeconds(landscape, picture);
    state.ResumeTiming();
  }
  // The file's size, not the stream's position: the EXR writer ends by
  // going back to fill in its offset table.
  struct stat written {};
  if (fstat(fileno(file), &written) != 0) state.SkipWithError("cannot stat the file");
  state.counters["bytes"] = static_cast<double>(written.st_size);
  state.counters["threads"] = threads == 0 ? AvailableCores() : threads;
  state.counters["floor_ms"] =
      benchmark::Counter(floor * 1e3, benchmark::Counter::kAvgIterations);
  std::fclose(file);
}

void BM_PicturePng(benchmark::State& state) {
  RunWriter(state, [](std::FILE* f, const Landscape& l) { WriteRgbPng(f, PixelsOf(l.picture.Dc())); },
            true);
}
void BM_HeightmapPng(benchmark::State& state) {
  RunWriter(state, [](std::FILE* f, const Landscape& l) { WriteHeightmapPng(f, l.heights); }, false);
}
void BM_NormalMapPng(benchmark::State& state) {
  RunWriter(state, [](std::FILE* f, const Landscape& l) { WriteNormalMapPng(f, l.heights); }, false);
}
void BM_R16(benchmark::State& state) {
  RunWriter(state, [](std::FILE* f, const Landscape& l) { WriteHeightsR16(f, l.heights); }, false);
}
// The EXR with each compression (0 none, 1 zip, 2 piz) and the text fields
// the render tool gives `--seed 45296.5 --sea-level 0 --exr h.exr`, so that at
// 573 its bytes are that file's.
void BM_Exr(benchmark::State& state) {
  const auto compression = static_cast<ExrCompression>(state.range(2));
  LandscapeRequest request;
  request.Width = request.Height = static_cast<int>(state.range(0));
  request.Seed = kBenchSeed;
  request.SeaLevel = 0.0f;
  request.ClickY = static_cast<float>(request.Height / 2.0);
  std::vector<CommandOutput> outputs = {{"--exr", "h.exr"}};
  if (compression != ExrCompression::Zip) {
    outputs.push_back({"--exr-compression", ExrCompressionName(compression)});
  }
  const FileMetadata metadata = MetadataOf(request, {}, outputs);
  RunWriter(state, [&](std::FILE* f, const Landscape& l) {
    WriteHeightsExr(f, l.heights, compression, metadata);
  }, false);
}
void BM_RawHeights(benchmark::State& state) {
  RunWriter(state, [](std::FILE* f, const Landscape& l) { WriteHeightsRaw(f, l.heights); }, false);
}

// Sides 573 and 2048, on one thread and on all cores (0).
void Sizes(benchmark::internal::Benchmark* b) {
  for (const int side : {kDrawingSide, 2048}) {
    for (const int threads : {1, 0}) b->Args({side, threads});
  }
  b->ArgNames({"side", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_PicturePng)->Apply(Sizes);
BENCHMARK(BM_HeightmapPng)->Apply(Sizes);
BENCHMARK(BM_NormalMapPng)->Apply(Sizes);
BENCHMARK(BM_R16)->Apply(Sizes);
BENCHMARK(BM_Exr)->Apply([](benchmark::internal::Benchmark* b) {
  for (const int side : {kDrawingSide, 2048}) {
    for (const int threads : {1, 0}) {
      for (const int compression : {0, 1, 2}) b->Args({side, threads, compression});
    }
  }
  b->ArgNames({"side", "threads", "compression"})->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_RawHeights)->Apply(Sizes);
