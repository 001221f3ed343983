// The streamed render against the whole-grid one: every output of
// StreamLandscape, made slab by slab, against the whole-grid writers of
// RenderLandscape's heights and picture, and the streamed heights of long,
// thin landscapes against the plain definition.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ColorPass.h"
#include "ExrWriter.h"
#include "Generate.h"
#include "HeightsFile.h"
#include "LatticeCells.h"
#include "LandscapeStream.h"
#include "Parallel.h"
#include "PngImages.h"
#include "PngWriter.h"
#include "RenderLandscape.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr StreamedKind kKinds[] = {StreamedKind::Png, StreamedKind::Heights,
                                   StreamedKind::HeightmapPng, StreamedKind::R16,
                                   StreamedKind::Exr, StreamedKind::NormalMap};
const char* const kNames[] = {"picture.png", "heights.f64", "heightmap.png",
                              "heights.r16", "heights.exr", "normals.png"};
constexpr int kOutputs = 6;
const FileMetadata kMetadata{"Markvidd test", "markvidd-render --seed 1", "{\"seed\": 1}"};

std::vector<unsigned char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// A stdio stream on a file of the scratch folder, closed when it ends.
struct OpenFile {
  explicit OpenFile(const fs::path& path) : file(std::fopen(path.c_str(), "w+b")) {}
  ~OpenFile() {
    if (file) std::fclose(file);
  }
  std::FILE* file;
};

// The whole-grid render and its writers, into folder/<kNames>.
void WriteWholeGrid(const StreamRequest& request, const fs::path& folder) {
  MemoryPicture picture(request.Width, request.Height);
  InterpolationState state;
  RandomSource random;
  const Grid heights =
      RenderLandscape(request.Width, request.Height, request.Seed, request.ClickY, state, random,
                      picture.Dc(), [](const std::string&) {}, request.Octaves, 0, request.Look);
  const PixelView view = PixelsOf(picture.Dc());
  const HeightMapping& mapping = request.Mapping;
  const double relief = request.Look.Relief;
  for (int i = 0; i < kOutputs; ++i) {
    OpenFile out(folder / kNames[i]);
    switch (kKinds[i]) {
      case StreamedKind::Png: WriteRgbPng(out.file, view, kMetadata); break;
      case StreamedKind::Heights: WriteHeightsRaw(out.file, heights); break;
      case StreamedKind::HeightmapPng: WriteHeightmapPng(out.file, heights, mapping, kMetadata); break;
      case StreamedKind::R16: WriteHeightsR16(out.file, heights, mapping); break;
      case StreamedKind::Exr: WriteHeightsExr(out.file, heights, request.Compression, kMetadata); break;
      case StreamedKind::NormalMap: WriteNormalMapPng(out.file, heights, relief, kMetadata); break;
    }
  }
}

// The streamed render of every output into folder/<kNames>; the status
// texts it reported.
std::vector<std::string> WriteStreamed(const StreamRequest& request, const fs::path& folder) {
  std::vector<std::unique_ptr<OpenFile>> files;
  std::vector<StreamedOutput> outputs;
  for (int i = 0; i < kOutputs; ++i) {
    files.push_back(std::make_unique<OpenFile>(folder / kNames[i]));
    outputs.push_back({kKinds[i], files.back()->file, {}, kMetadata});
  }
  std::vector<std::string> texts;
  StreamLandscape(request, outputs, [&](const std::string& text) { texts.push_back(text); });
  for (const StreamedOutput& output : outputs) {
    if (output.failure) std::rethrow_exception(output.failure);
  }
  return texts;
}

// The same files in both folders; the PNGs compared as pictures as well,
// with _actual and _diff pictures on a mismatch.
void ExpectSameFiles(const fs::path& whole, const fs::path& streamed, const std::string& what) {
  for (int i = 0; i < kOutputs; ++i) {
    SCOPED_TRACE(kNames[i]);
    const std::vector<unsigned char> expected = ReadBytes(whole / kNames[i]);
    const std::vector<unsigned char> actual = ReadBytes(streamed / kNames[i]);
    ASSERT_FALSE(expected.empty());
    if (kKinds[i] == StreamedKind::Png || kKinds[i] == StreamedKind::NormalMap) {
      EXPECT_EQ(ComparePictures(ReadPng(whole / kNames[i]), ReadPng(streamed / kNames[i]),
                                streamed, what + "_" + fs::path(kNames[i]).stem().string()),
                "");
    } else if (kKinds[i] == StreamedKind::HeightmapPng) {
      const DecodedPng a = ReadPng(whole / kNames[i]);
      const DecodedPng b = ReadPng(streamed / kNames[i]);
      EXPECT_TRUE(a.width > 0 && a.gray == b.gray) << "heightmap samples differ: " << what;
    }
    EXPECT_TRUE(expected == actual) << what << ": " << kNames[i] << " has other bytes ("
                                    << actual.size() << " against " << expected.size() << ")";
  }
}

void ExpectStreamEqualsWholeGrid(const StreamRequest& request);
void ExpectStreamEqualsWholeGrid(int width, int height, int slabRows, float seed) {
  ExpectStreamEqualsWholeGrid(
      StreamRequest{width, height, seed, static_cast<float>(height / 2), kOctaves, slabRows});
}

// The widths and heights of the generator's table of shapes (EveryShape).
const int kWidths[] = {513, 514, 577, 641, 700, 769, 1025, 1099};
const int kHeights[] = {515, 543, 642, 643, 833, 1024, 1097};
constexpr int kChunks = 8;  // each a CTest test of its own, so they run at once

// Every output streamed in slabs of `slabRows`, on 1, 2, 3 and all threads,
// against the whole grid.
void ExpectStreamEqualsWholeGrid(const StreamRequest& request) {
  const std::string what = std::to_string(request.Width) + "x" + std::to_string(request.Height) +
                           "_slab" + std::to_string(request.SlabRows);
  SCOPED_TRACE(what);
  ScratchFolder folder("stream");
  fs::create_directory(folder / "whole");
  WriteWholeGrid(request, folder / "whole");
  for (const int threads : {1, 2, 3, 0}) {
    const ThreadLimit limit(threads);
    const fs::path streamed = folder / ("threads" + std::to_string(threads));
    fs::create_directory(streamed);
    WriteStreamed(request, streamed);
    ExpectSameFiles(folder / "whole", streamed, what + "_threads" + std::to_string(threads));
  }
  if (testing::Test::HasFailure()) folder.Keep();
}

class StreamShapes : public testing::TestWithParam<int> {};

// Slabs of 32 rows (the smallest) and 96, so that rows, bands of the PNGs
// and the wrap at the bottom fall at every place a slab can put them.
TEST_P(StreamShapes, EveryOutputIsTheWholeGridsOnAnyThreadCount) {
  int k = 0;
  for (const int w : kWidths) {
    for (const int h : kHeights) {
      if (k++ % kChunks != GetParam()) continue;
      ExpectStreamEqualsWholeGrid(w, h, k % 2 ? 32 : 96, 300.5f + k);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, StreamShapes, testing::Range(0, kChunks));

// The cases the table's ends make, quick enough for every build: the
// smallest area in the smallest slabs, an area whose last slab holds one
// row (the slab before it makes the wrap's rows), one whose last slab holds
// two, and the slab chosen by the width (one slab here).
TEST(StreamEdges, EveryOutputIsTheWholeGridsOnAnyThreadCount) {
  const struct {
    int width, height, slabRows;
  } cases[] = {{513, 513, 32}, {520, 545, 32}, {600, 546, 64}, {577, 643, 0}};
  for (const auto& c : cases) ExpectStreamEqualsWholeGrid(c.width, c.height, c.slabRows, 7.25f);
}

// The look and the outputs' settings reach every streamed output as they
// reach the whole-grid writers: relief, given colors, a normalised mapping
// (found from the streamed heights as FieldMapping finds it in the grid),
// the EXR's compressions, nine octaves.
TEST(StreamEdges, EveryOutputTakesTheLookAndSettings) {
  const ExrCompression compressions[] = {ExrCompression::Zip, ExrCompression::Piz};
  for (const ExrCompression compression : compressions) {
    SCOPED_TRACE(ExrCompressionName(compression));
    StreamRequest request{1030, 1025, 99.5f, 400, 9, 64};
    request.Look.Relief = 2.5;
    request.Look.LandColor = 0x3080C0;
    request.Compression = compression;
    Grid heights(request.Width, request.Height);
    InterpolationState state;
    RandomSource random;
    Generate(heights, state, random, request.Seed, [](const std::string&) {}, request.Octaves);
    request.Mapping = StreamedFieldMapping(request);
    const HeightMapping whole = FieldMapping(heights);
    EXPECT_EQ(request.Mapping.Low, whole.Low);
    EXPECT_EQ(request.Mapping.High, whole.High);
    EXPECT_TRUE(request.Mapping.Normalized);
    ExpectStreamEqualsWholeGrid(request);
  }
}

// Cells as near square as whole cells allow go slab by slab too: the
// streamed heights are the extended plain loop's bit for bit, wide and tall,
// with several multiples and octave counts, on any number of threads; and
// every output is the whole grid's.
TEST(StreamEdges, SquareCellsAreThePlainLoopsOnAnyThreadCount) {
  const struct {
    int width, height, octaves;
    CellMultiples cells;
  } cases[] = {{2049, 1025, 8, {2, 1}}, {1025, 2049, 8, {1, 2}}, {1600, 545, 8, {3, 1}},
               {700, 300, 6, {2, 1}}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(what);
    ASSERT_EQ(SquareCellMultiples(c.width, c.height, c.octaves), c.cells);
    const float seed = 222.75f;
    Grid plain(c.width, c.height);
    InterpolationState state;
    RandomSource random;
    PlainGenerateCells(plain, state, random, seed, [](const std::string&) {}, c.octaves, c.cells);
    StreamRequest request{c.width, c.height, seed, static_cast<float>(c.height / 3), c.octaves,
                          32};
    request.Look.SquareCells = true;
    for (const int threads : {1, 2, 0}) {
      const ThreadLimit limit(threads);
      ScratchFolder folder("stream_cells");
      OpenFile heights(folder / "heights.f64");
      std::vector<StreamedOutput> outputs;
      outputs.push_back({StreamedKind::Heights, heights.file, {}});
      StreamLandscape(request, outputs, [](const std::string&) {});
      ASSERT_FALSE(outputs[0].failure);
      std::fflush(heights.file);
      const std::vector<unsigned char> bytes = ReadBytes(folder / "heights.f64");
      ASSERT_EQ(bytes.size(), sizeof(double) * c.width * c.height);
      EXPECT_EQ(std::memcmp(bytes.data(), plain.Data(), bytes.size()), 0)
          << "streamed heights differ from the plain loop's on " << threads << " threads";
    }
  }
  StreamRequest request{1100, 540, 31.5f, 270, kOctaves, 64};
  request.Look.SquareCells = true;
  ExpectStreamEqualsWholeGrid(request);
}

// The status texts are the whole-grid render's, in order.
TEST(StreamEdges, StatusTextsAreTheWholeGridsInOrder) {
  const StreamRequest request{573, 573, 45296.5f, 300, kOctaves, 64};
  std::vector<std::string> expected;
  MemoryPicture picture(573, 573);
  InterpolationState state;
  RandomSource random;
  RenderLandscape(573, 573, request.Seed, request.ClickY, state, random, picture.Dc(),
                  [&](const std::string& text) { expected.push_back(text); });
  ScratchFolder folder("stream_texts");
  EXPECT_EQ(WriteStreamed(request, folder.Path()), expected);
}

// Long, thin landscapes, streamed in the slabs their width gives, against
// PlainGenerate's heights bit for bit and the coloring pass over them.
TEST(StreamLong, HeightsAndPictureAreThePlainDefinitions) {
  const struct {
    int width, height;
  } cases[] = {{16384, 513}, {513, 16384}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(what);
    const float seed = 4321.5f;
    const float click = static_cast<float>(c.height / 2);
    Grid plain(c.width, c.height);
    InterpolationState state;
    RandomSource random;
    PlainGenerate(plain, state, random, seed, [](const std::string&) {});
    MemoryPicture picture(c.width, c.height);
    ColorPass(plain, click, random, picture.Dc(), [](const std::string&) {});

    ScratchFolder folder("stream_long");
    std::vector<StreamedOutput> outputs;
    OpenFile heights(folder / "heights.f64");
    OpenFile png(folder / "picture.png");
    outputs.push_back({StreamedKind::Heights, heights.file, {}});
    outputs.push_back({StreamedKind::Png, png.file, {}});
    StreamLandscape({c.width, c.height, seed, click, kOctaves, 0}, outputs,
                    [](const std::string&) {});
    ASSERT_FALSE(outputs[0].failure || outputs[1].failure);
    std::fflush(heights.file);
    std::fflush(png.file);
    const std::vector<unsigned char> bytes = ReadBytes(folder / "heights.f64");
    ASSERT_EQ(bytes.size(), sizeof(double) * c.width * c.height);
    EXPECT_EQ(std::memcmp(bytes.data(), plain.Data(), bytes.size()), 0)
        << "streamed heights differ from PlainGenerate's";

    OpenFile expected(folder / "expected.png");
    WriteRgbPng(expected.file, PixelsOf(picture.Dc()));
    std::fflush(expected.file);
    EXPECT_EQ(ComparePictures(ReadPng(folder / "expected.png"), ReadPng(folder / "picture.png"),
                              folder.Path(), what),
              "");
    if (HasFailure()) folder.Keep();
  }
}

}  // namespace
