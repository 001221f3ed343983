// Benchmarks of the render tool's writers on a real landscape, on one thread
// and on all cores, each beside a floor that only makes the rows the writer
// must make (the picture's RGB bytes, or one read of every height) on one
// thread, without filtering, compressing or writing them: floor_ms.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <oneapi/tbb/parallel_for.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ExrWriter.h"
#include "HeightsFile.h"
#include "LandscapeFiles.h"
#include "LandscapeMetadata.h"
#include "NormalMap.h"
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

// Each PNG kind of the 2048² landscape (or, with large:1, the 8192² one,
// whose sizes are the ones that decide) streamed through every compression
// it could take, on all cores, with the file's size: the measure by which
// PngDeflateOf chooses (the fastest whose file is no larger than the
// earlier tool's: zlib level 1, with run-length matching for the picture).
// Args: kind (0 picture, 1 heightmap, 2 normal map),
// library (0 zlib, 1 libdeflate, 2 ISA-L), level, for zlib run-length
// matching (1) or not (0), the landscape's side (0 2048, 1 8192), and for
// ISA-L the bits of the farthest match (0 the whole window).
namespace {

const Landscape& LargeLandscape() {
  static Landscape large(8192);
  return large;
}

void BM_PngDeflate(benchmark::State& state) {
  const auto kind = static_cast<PngKind>(state.range(0));
  constexpr DeflateLibrary kLibraries[] = {DeflateLibrary::Zlib, DeflateLibrary::Libdeflate,
                                           DeflateLibrary::Isal};
  const PngDeflate deflate{kLibraries[state.range(1)], static_cast<int>(state.range(2)),
                           state.range(3) != 0, static_cast<int>(state.range(5))};
  const Landscape& landscape = state.range(4) == 0 ? LandscapeOf(2048) : LargeLandscape();
  const PixelView view = PixelsOf(landscape.picture.Dc());
  const Grid& heights = landscape.heights;
  const int side = heights.Columns();
  const PngStream::RowMaker makeRow = [&](int y, unsigned char* row) {
    switch (kind) {
      case PngKind::Picture: PictureRowAsRgb(view, y, row); break;
      case PngKind::Heightmap: HeightmapRowAsGray(heights.Row(y), side, {}, row); break;
      case PngKind::NormalMap: NormalMapRow(heights, y, row); break;
    }
  };
  std::FILE* file = std::tmpfile();
  if (!file) {
    state.SkipWithError("no temporary file");
    return;
  }
  PngPieces pieces;
  for (auto _ : state) {
    std::rewind(file);
    if (ftruncate(fileno(file), 0) != 0) state.SkipWithError("cannot truncate");
    PngStream stream(file, kind, side, side, {}, &deflate);
    // All bands at once, so that every core has some.
    stream.Compress(0, side, makeRow, pieces);
    stream.Write(pieces);
    stream.Finish();
    std::fflush(file);
  }
  state.counters["bytes"] = static_cast<double>(std::ftell(file));
  state.counters["threads"] = ParallelThreads();
  std::fclose(file);
}

}  // namespace

BENCHMARK(BM_PngDeflate)->Apply([](benchmark::internal::Benchmark* b) {
  for (const int large : {0, 1}) {
    for (const int kind : {0, 1, 2}) {
      b->Args({kind, 0, 1, 0, large, 0})->Args({kind, 0, 1, 1, large, 0});
      for (const int level : {1, 2, 4, 6}) b->Args({kind, 1, level, 0, large, 0});
      for (const int level : {0, 1, 2, 3}) b->Args({kind, 2, level, 0, large, 0});
      for (const int bits : {1, 2, 3}) b->Args({kind, 2, 1, 0, large, bits});
    }
  }
  b->ArgNames({"kind", "library", "level", "rle", "large", "history"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
});

// The streamed render of an 8192 x 8192 picture (--png: made, colored,
// encoded, written, fsync'd and put in place) beside a floor for its PNG:
// the picture's RGB rows, made beforehand, compressed at zlib level 1 in
// bands of 16 rows on all cores and written in order with an fsync, without
// making or filtering them. The bound is the render at most 1.3
// times the floor; run both in one run (--benchmark_filter=8192).
namespace {

constexpr int kLargeSide = 8192;
constexpr int kFloorBandRows = 16;

std::filesystem::path BenchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp && *tmp ? tmp : "/tmp");
}

void BM_StreamedPng8192(benchmark::State& state) {
  const std::filesystem::path path = BenchFolder() / "markvidd-bench-8192.png";
  LandscapeRequest request;
  request.Width = kLargeSide;
  request.Height = kLargeSide;
  request.Seed = kBenchSeed;
  request.ClickY = kLargeSide / 2;
  LandscapeOutputs outputs;
  outputs.Png = path.string();
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    const std::vector<WrittenFile> written =
        WriteLandscapeFiles(request, outputs, [](const std::string&) {});
    bytes = written.empty() ? 0 : written[0].Bytes;
  }
  std::filesystem::remove(path);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["threads"] = ParallelThreads();
}

void BM_PngRowsFloor8192(benchmark::State& state) {
  // The picture's rows as RGB bytes, made once.
  std::vector<unsigned char> rgb;
  {
    MemoryPicture picture(kLargeSide, kLargeSide);
    InterpolationState interpolation;
    RandomSource random;
    RenderLandscape(kLargeSide, kLargeSide, kBenchSeed, kLargeSide / 2, interpolation, random,
                    picture.Dc(), [](const std::string&) {});
    const PixelView view = PixelsOf(picture.Dc());
    rgb.resize(static_cast<std::size_t>(kLargeSide) * kLargeSide * 3);
    for (int y = 0; y < kLargeSide; ++y) {
      PictureRowAsRgb(view, y, &rgb[static_cast<std::size_t>(y) * kLargeSide * 3]);
    }
  }
  const std::size_t rowBytes = static_cast<std::size_t>(kLargeSide) * 3;
  const int bands = kLargeSide / kFloorBandRows;
  std::vector<std::vector<unsigned char>> deflated(bands);
  const std::filesystem::path path = BenchFolder() / "markvidd-bench-floor.bin";
  std::size_t bytes = 0;
  for (auto _ : state) {
    tbb::parallel_for(0, bands, [&](int band) {
      z_stream stream{};
      deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      const uLong in = static_cast<uLong>(rowBytes * kFloorBandRows);
      std::vector<unsigned char>& out = deflated[band];
      out.resize(deflateBound(&stream, in));
      stream.next_in = &rgb[rowBytes * kFloorBandRows * band];
      stream.avail_in = static_cast<uInt>(in);
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, band + 1 == bands ? Z_FINISH : Z_SYNC_FLUSH);
      out.resize(out.size() - stream.avail_out);
      deflateEnd(&stream);
    });
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
      state.SkipWithError("cannot write the floor's file");
      break;
    }
    bytes = 0;
    for (const auto& band : deflated) bytes += std::fwrite(band.data(), 1, band.size(), file);
    std::fflush(file);
    fsync(fileno(file));
    std::fclose(file);
  }
  std::filesystem::remove(path);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["threads"] = ParallelThreads();
}

}  // namespace

BENCHMARK(BM_PngRowsFloor8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamedPng8192)->Unit(benchmark::kMillisecond)->UseRealTime();
