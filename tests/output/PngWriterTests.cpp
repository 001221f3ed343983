// Tests of the PNG writer: what it writes decodes to exactly its input, in
// either pixel layout and at sizes that end inside a band of rows, and the
// bytes do not depend on the number of threads.
#include <gtest/gtest.h>

#include <unistd.h>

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

TEST(HeightmapValue, MapsTheHeightRangeOntoSixteenBits) {
  EXPECT_EQ(HeightmapValue(-1020), 0);
  EXPECT_EQ(HeightmapValue(1020), 65535);
  EXPECT_EQ(HeightmapValue(0), 32768);  // 32767.5 rounds to even
  EXPECT_EQ(HeightmapValue(-2000), 0);
  EXPECT_EQ(HeightmapValue(1e300), 65535);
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
