// Tests of the PNG writer: what it writes decodes to exactly its input, in
// either pixel layout and at sizes that end inside a band of rows, and the
// bytes do not depend on the number of threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Parallel.h"
#include "PngImages.h"
#include "PngWriter.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

class PngWriter : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) scratch_.Keep();
  }

  // Runs `write` into a new file on `threads` threads (0: all) and returns its bytes.
  std::string WriteFile(const std::string& name, int threads,
                        const std::function<void(std::FILE*)>& write) {
    const fs::path path = root_ / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return "";
    {
      const ThreadLimit limit(threads);
      write(file);
    }
    std::fclose(file);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScratchFolder scratch_{"markvidd-png"};
  const fs::path& root_ = scratch_.Path();
};

// Noise with flat stretches, so that both runs and literals are compressed.
std::uint32_t Sample(int x, int y) {
  if ((x / 5 + y / 3) % 3 == 0) return 0x203040u;
  std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
  v ^= v >> 13;
  return (v * 2246822519u) & 0xFFFFFFu;
}

struct Size {
  int width;
  int height;
};

// One pixel; less than a band; exactly one band; bands and a part; tall and narrow.
const Size kSizes[] = {{1, 1}, {7, 15}, {33, 16}, {50, 49}, {3, 100}};

TEST_F(PngWriter, PictureDecodesToItsPixelsOnAnyThreadCount) {
  for (const Size size : kSizes) {
    for (const PixelLayout layout : {PixelLayout::Packed, PixelLayout::Xrgb}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (layout == PixelLayout::Packed ? " packed" : " xrgb"));
      // A pitch wider than the picture, as a bitmap's rows may have.
      const int pitch = size.width + 3;
      std::vector<std::uint32_t> pixels(static_cast<std::size_t>(pitch) * size.height, 0xFFFFFFFFu);
      DecodedPng expected{size.width, size.height, 8, 2, {}, {}};
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          const PackedColor color = Sample(x, y);
          pixels[static_cast<std::size_t>(y) * pitch + x] = memory_drawing::ToLayout(layout, color);
          expected.rgb.push_back(static_cast<unsigned char>(RedOf(color)));
          expected.rgb.push_back(static_cast<unsigned char>(GreenOf(color)));
          expected.rgb.push_back(static_cast<unsigned char>(BlueOf(color)));
        }
      }
      const PixelView view{pixels.data(), size.width, size.height, pitch, layout};
      const auto write = [&](std::FILE* file) { WriteRgbPng(file, view); };
      const std::string one = WriteFile("one.png", 1, write);
      const std::string all = WriteFile("all.png", 0, write);
      EXPECT_EQ(one, all) << "the bytes depend on the number of threads";
      const DecodedPng decoded = ReadPng(root_ / "all.png");
      EXPECT_EQ(decoded.colorType, 2);
      EXPECT_EQ(ComparePictures(expected, decoded, root_, "picture"), "");
    }
  }
}

TEST_F(PngWriter, HeightmapDecodesToItsSamplesOnAnyThreadCount) {
  for (const Size size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    Grid heights(size.width, size.height);
    std::vector<std::uint16_t> expected;
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        // Beyond both ends of the range too, where the samples clamp.
        heights(x, y) = (static_cast<double>(Sample(x, y) & 0xFFFF) - 32768) / 30;
        expected.push_back(HeightmapValue(heights(x, y)));
      }
    }
    const auto write = [&](std::FILE* file) { WriteHeightmapPng(file, heights); };
    const std::string one = WriteFile("one.png", 1, write);
    const std::string all = WriteFile("all.png", 0, write);
    EXPECT_EQ(one, all) << "the bytes depend on the number of threads";
    const DecodedPng decoded = ReadPng(root_ / "all.png");
    EXPECT_EQ(decoded.bitDepth, 16);
    EXPECT_EQ(decoded.colorType, 0);
    EXPECT_EQ(decoded.gray, expected);
  }
}

TEST_F(PngWriter, HeightThatIsNotANumberIsRefused) {
  Grid heights(20, 40);
  heights(3, 37) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(WriteFile("nan.png", 0, [&](std::FILE* file) { WriteHeightmapPng(file, heights); }),
               std::domain_error);
}

// Every compression the PNG writers can choose decodes to the rows it was
// given, in the picture's and the heightmap's layouts, with one band or many,
// with rows that compress to several blocks a band (runs, then noise) or
// that do not compress at all (stored blocks, which end on a byte), and
// with rows so wide that ISA-L takes a band in several pieces.
TEST_F(PngWriter, EveryDeflateDecodesToItsRows) {
  const PngDeflate deflates[] = {{DeflateLibrary::Zlib, 1, false},
                                 {DeflateLibrary::Zlib, 1, true},
                                 {DeflateLibrary::Zlib, 6, false},
                                 {DeflateLibrary::Libdeflate, 1},
                                 {DeflateLibrary::Libdeflate, 6},
                                 {DeflateLibrary::Libdeflate, 12},
                                 {DeflateLibrary::Isal, 0},
                                 {DeflateLibrary::Isal, 1},
                                 {DeflateLibrary::Isal, 2},
                                 {DeflateLibrary::Isal, 3},
                                 {DeflateLibrary::Isal, 1, false, 1},
                                 {DeflateLibrary::Isal, 3, false, 1},
                                 {DeflateLibrary::Isal, 2, false, 9},
                                 PngDeflateOf(PngKind::Picture),
                                 PngDeflateOf(PngKind::Heightmap),
                                 PngDeflateOf(PngKind::NormalMap)};
  struct Shape {
    int width;
    int height;
    bool noise;  // every sample random: nothing to compress
  };
  const Shape shapes[] = {{1, 1, false},
                          {50, 49, false},
                          {1500, 70, false},
                          {700, 40, true},
                          {20000, 18, false}};
  for (const PngKind kind : {PngKind::Picture, PngKind::Heightmap}) {
    const bool gray = kind == PngKind::Heightmap;
    for (const Shape shape : shapes) {
      const std::size_t rowBytes = static_cast<std::size_t>(shape.width) * (gray ? 2 : 3);
      std::vector<unsigned char> rows(rowBytes * shape.height);
      for (int y = 0; y < shape.height; ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i) {
          const int x = static_cast<int>(i);
          // Runs in the upper half of each band and noise in the lower, so
          // that a band's statistics change and its blocks split.
          const bool runs = !shape.noise && (y % 16 < 8 || (x / 7 + y) % 4 == 0);
          rows[rowBytes * y + i] =
              static_cast<unsigned char>(runs ? (x / 37 + y / 3) * 5 : Sample(x, y) >> 5);
        }
      }
      for (const PngDeflate& deflate : deflates) {
        SCOPED_TRACE(std::string(gray ? "heightmap " : "picture ") + std::to_string(shape.width) +
                     "x" + std::to_string(shape.height) +
                     (deflate.Library == DeflateLibrary::Zlib         ? " zlib "
                      : deflate.Library == DeflateLibrary::Libdeflate ? " libdeflate "
                                                                       : " isal ") +
                     std::to_string(deflate.Level) + (deflate.RunLength ? " rle" : "") +
                     (deflate.HistoryBits ? " history " + std::to_string(deflate.HistoryBits) : ""));
        const auto write = [&](std::FILE* file) {
          PngStream stream(file, kind, shape.width, shape.height, {}, &deflate);
          PngPieces pieces;
          // Two bands a call, and the calls in order.
          const int step = 2 * PngStream::BandRows();
          for (int first = 0; first < shape.height; first += step) {
            stream.Compress(first, std::min(shape.height, first + step),
                            [&](int y, unsigned char* row) {
                              std::copy_n(&rows[rowBytes * y], rowBytes, row);
                            },
                            pieces);
            stream.Write(pieces);
          }
          stream.Finish();
        };
        const std::string one = WriteFile("one.png", 1, write);
        const std::string all = WriteFile("all.png", 0, write);
        EXPECT_EQ(one, all) << "the bytes depend on the number of threads";
        const DecodedPng decoded = ReadPng(root_ / "all.png");
        ASSERT_EQ(decoded.width, shape.width) << "does not decode";
        if (gray) {
          std::vector<std::uint16_t> expected;
          for (std::size_t i = 0; i < rows.size(); i += 2) {
            expected.push_back(static_cast<std::uint16_t>(rows[i] << 8 | rows[i + 1]));
          }
          EXPECT_EQ(decoded.gray, expected);
        } else {
          const DecodedPng expected{shape.width, shape.height, 8, 2, rows, {}};
          EXPECT_EQ(ComparePictures(expected, decoded, root_, "deflate"), "");
        }
      }
    }
  }
}

TEST(HeightmapValue, MapsTheHeightRangeOntoSixteenBits) {
  EXPECT_EQ(HeightmapValue(-1020), 0);
  EXPECT_EQ(HeightmapValue(1020), 65535);
  EXPECT_EQ(HeightmapValue(0), 32768);  // 32767.5 rounds to even
  EXPECT_EQ(HeightmapValue(-2000), 0);
  EXPECT_EQ(HeightmapValue(1e300), 65535);
}

// A row's samples, made several cells at a time where the machine can, are
// each cell's HeightmapValue in either byte order, at widths around the
// step, for the fixed and a field's mapping, with heights beyond both ends,
// at them, signed zeros and infinities; a NaN anywhere throws.
TEST(HeightmapValue, RowBytesAreEachCellsValue) {
  const int widths[] = {1, 3, 4, 5, 8, 9, 1001};
  const HeightMapping mappings[] = {{}, {-3.25, 17.5, true}, {0, 1, true}, {-0.0, 2, true}};
  std::uint32_t state = 99;
  for (const HeightMapping& mapping : mappings) {
    const double span = mapping.High - mapping.Low;
    const double specials[] = {mapping.Low, mapping.High, 0.0, -0.0, INFINITY, -INFINITY,
                               mapping.Low - 1, mapping.High + 1e-9,
                               mapping.Low + span * 0.5 / 65535};
    for (const int width : widths) {
      std::vector<double> cells(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x) {
        state = state * 1664525u + 1013904223u;
        const double unit = static_cast<double>(state >> 8) / (1 << 24);
        cells[x] = x % 3 == 0 ? specials[(x / 3) % std::size(specials)]
                              : mapping.Low + (unit * 1.2 - 0.1) * span;
      }
      for (const bool bigEndian : {true, false}) {
        SCOPED_TRACE("width " + std::to_string(width) + ", low " + std::to_string(mapping.Low) +
                     (bigEndian ? ", big-endian" : ", little-endian"));
        std::vector<unsigned char> bytes(2 * cells.size());
        HeightmapRowBytes(cells.data(), width, mapping, bigEndian, bytes.data());
        for (int x = 0; x < width; ++x) {
          const std::uint16_t value = HeightmapValue(cells[x], mapping);
          const int high = bytes[2 * x + (bigEndian ? 0 : 1)];
          const int low = bytes[2 * x + (bigEndian ? 1 : 0)];
          ASSERT_EQ(high << 8 | low, value) << "cell " << x << ": " << cells[x];
        }
      }
      std::vector<double> broken = cells;
      broken[width / 2] = std::nan("");
      std::vector<unsigned char> bytes(2 * cells.size());
      EXPECT_THROW(HeightmapRowBytes(broken.data(), width, mapping, true, bytes.data()),
                   std::domain_error);
    }
  }
}

TEST(FieldMapping, TakesTheFieldsOwnLowestAndHighest) {
  struct Case {
    const char* what;
    std::vector<double> cells;  // 3 x 2
    double low, high;
  };
  const Case cases[] = {
      {"a field", {-3.5, 2, 7.25, 0, -0.0, 1}, -3.5, 7.25},
      {"beyond the fixed range", {-1023.5, 1023.25, 0, 0, 0, 0}, -1023.5, 1023.25},
      {"flat: a span of one", {5, 5, 5, 5, 5, 5}, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid heights(3, 2);
    for (int i = 0; i < 6; ++i) heights(i % 3, i / 3) = c.cells[i];
    const HeightMapping mapping = FieldMapping(heights);
    EXPECT_EQ(mapping.Low, c.low);
    EXPECT_EQ(mapping.High, c.high);
    EXPECT_TRUE(mapping.Normalized);
    EXPECT_EQ(HeightmapValue(c.low, mapping), 0);
    EXPECT_EQ(HeightmapValue(c.high, mapping), 65535);
    for (const double cell : c.cells) {
      EXPECT_NEAR(HeightOfSample(HeightmapValue(cell, mapping), mapping), cell,
                  (c.high - c.low) / 65535 / 2);
    }
  }
  Grid broken(3, 2);
  broken(1, 1) = std::nan("");
  EXPECT_THROW(FieldMapping(broken), std::domain_error);
}

}  // namespace
