// The coloring pass on all cores and at vector width against its plain
// definition, pixel by pixel: for every thread count, with and without a
// Slopes grid, and on rows made to hit the edges of every decision.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ColorPass.h"
#include "Generate.h"
#include "Mix.h"
#include "Parallel.h"
#include "PngImages.h"

namespace {

constexpr int kSide = 573;

bool SameBits(const double* a, const double* b, std::size_t count) {
  return std::memcmp(a, b, count * sizeof(double)) == 0;
}

// The plain definition, row by row on this thread: the picture and slopes.
struct Plain {
  Plain(const Grid& heights, float clickY, float seed, PixelLayout layout)
      : slopes(heights.Columns(), heights.Rows()) {
    RandomSource random;
    random.Reseed(seed);
    const PassColors colors = PassColorsOf(DrawPalette(random), clickY, heights.Rows());
    view.width = heights.Columns();
    view.height = heights.Rows();
    view.pitch = view.width;
    view.layout = layout;
    pixels.resize(static_cast<std::size_t>(view.width) * view.height);
    view.pixels = pixels.data();
    for (int y = 0; y < heights.Rows(); ++y) {
      ColorRowPlain(heights, y, colors, slopes.Row(y), view.RowAt(y), layout);
    }
  }
  Grid slopes;
  std::vector<std::uint32_t> pixels;
  PixelView view;
};

const Grid& Landscape() {
  static const Grid heights = [] {
    Grid grid(kSide, kSide);
    InterpolationState state;
    RandomSource random;
    Generate(grid, state, random, 4321.5f, [](const std::string&) {});
    return grid;
  }();
  return heights;
}

}  // namespace

// The window's picture for clicks that make it mostly water, half and
// mostly land, in the window's layout and in plain memory, with 1, 2, 3 and
// all threads, with and without Slopes: always the plain pixels, the plain
// slopes, the same 28 texts, all shown on the calling thread.
TEST(ColorPassOnAllCores, GivesThePlainPictureForEveryThreadCount) {
  const Grid& heights = Landscape();
  const std::filesystem::path folder = ::testing::TempDir();
  for (const float clickY : {40.0f, 286.0f, 500.0f}) {
    for (const PixelLayout layout : {PixelLayout::Packed, PixelLayout::Xrgb}) {
      const Plain plain(heights, clickY, 77.25f, layout);
      const DecodedPng expected = AsRgb(plain.view);
      for (const int threads : {1, 2, 3, 0}) {
        for (const bool withSlopes : {true, false}) {
          const std::string name = "pass_" + std::to_string(static_cast<int>(clickY)) + "_" +
                                   std::to_string(threads) + (withSlopes ? "_slopes" : "") +
                                   (layout == PixelLayout::Xrgb ? "_xrgb" : "");
          SCOPED_TRACE(name);
          const ThreadLimit limit(threads);
          const HDC like = layout == PixelLayout::Xrgb ? CreateDeviceDC(1, 1, layout) : 0;
          MemoryPicture picture(kSide, kSide, like);
          Grid slopes(kSide, kSide);
          RandomSource random;
          random.Reseed(77.25f);
          std::vector<std::string> texts;
          const std::thread::id caller = std::this_thread::get_id();
          bool elsewhere = false;
          const StatusSink sink = [&](const std::string& text) {
            texts.push_back(text);
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
          };
          const std::uint64_t before = DrawingsOf(picture.Dc());
          if (withSlopes) {
            ColorPass(heights, slopes, clickY, random, picture.Dc(), sink);
          } else {
            ColorPass(heights, clickY, random, picture.Dc(), sink);
          }
          if (like) DeleteDeviceDC(like);
          EXPECT_EQ(ComparePictures(expected, AsRgb(PixelsOf(picture.Dc())), folder, name), "");
          if (withSlopes) {
            EXPECT_TRUE(SameBits(slopes.Data(), plain.slopes.Data(),
                                 static_cast<std::size_t>(kSide) * kSide));
          }
          EXPECT_EQ(texts.size(), 28u);
          EXPECT_EQ(texts.front(), "52%");
          EXPECT_EQ(texts.back(), "99%");
          EXPECT_FALSE(elsewhere) << "a status text was shown on another thread";
          EXPECT_EQ(DrawingsOf(picture.Dc()) - before, static_cast<std::uint64_t>(kSide) * kSide);
          EXPECT_EQ(random.Draws(), 6u);
        }
      }
    }
  }
}

// Rows of one to nine pixels, so that the lanes and the plain tail both meet
// every case: heights on both sides of the land test's single-precision
// edge, slopes at and past the full shade, water weights below 0 and above
// 1, weights that put a channel exactly halfway, signed zeros; at the
// window's relief, none, and reliefs that scale the slopes by a power of
// two and by a factor that is not one.
TEST(ColorPassOnAllCores, LanesGiveThePlainPixelOfEveryKind) {
  const double values[] = {0.0,        -0.0,     286.49999, 286.4999,  -286.5,  20,     -20,
                           -60,        -120,     49.5,      -49.5,     16,      -16,     8,
                           -8,         1e-300,   -1e-300,   1020,      -1020,   0.5,     127.5,
                           3.0 / 7.0, -2.0 / 3.0};
  constexpr int kCount = sizeof values / sizeof values[0];
  const Palette palettes[] = {{0x187FB0, 0xBF8824}, {0xFFFFFF, 0x000000}, {0x010203, 0xFEFDFC}};
  for (int columns = 1; columns <= 9; ++columns) {
    for (int rows : {1, 2, 3}) {
      for (int shift = 0; shift < kCount; ++shift) {
        Grid heights(columns, rows);
        for (int y = 0; y < rows; ++y) {
          for (int x = 0; x < columns; ++x) {
            heights(x, y) = values[(shift + x * 5 + y * 3) % kCount];
          }
        }
        for (const Palette& palette : palettes) {
          for (const float clickY : {0.0f, 1.0f, 236.0f, 336.0f, 5000.0f}) {
           for (const double relief : {1.0, 0.0, 2.0, 14.319930069930069}) {
            const PassColors colors = PassColorsOf(palette, clickY, kSide, relief);
            for (const PixelLayout layout : {PixelLayout::Packed, PixelLayout::Xrgb}) {
              for (int y = 0; y < rows; ++y) {
                std::vector<double> plainSlopes(columns), laneSlopes(columns);
                std::vector<std::uint32_t> plainPixels(columns), lanePixels(columns);
                ColorRowPlain(heights, y, colors, plainSlopes.data(), plainPixels.data(), layout);
                ColorRow(heights, y, colors, laneSlopes.data(), lanePixels.data(), layout);
                ASSERT_TRUE(SameBits(plainSlopes.data(), laneSlopes.data(), columns))
                    << columns << " columns, shift " << shift << ", row " << y;
                ASSERT_EQ(plainPixels, lanePixels)
                    << columns << " columns, shift " << shift << ", row " << y << ", click "
                    << clickY << ", relief " << relief;
              }
            }
           }
          }
        }
      }
    }
  }
}

TEST(ColorPassOnAllCores, AWeightThatIsNotANumberIsAnErrorInTheLanesToo) {
  Grid heights(6, 1);
  heights(2, 0) = std::nan("");
  const PassColors colors = PassColorsOf({0x187FB0, 0xBF8824}, 300, kSide);
  std::vector<double> slopes(6);
  std::vector<std::uint32_t> pixels(6);
  EXPECT_THROW(ColorRowPlain(heights, 0, colors, slopes.data(), pixels.data(), PixelLayout::Packed),
               std::domain_error);
  EXPECT_THROW(ColorRow(heights, 0, colors, slopes.data(), pixels.data(), PixelLayout::Packed),
               std::domain_error);
}

// The land test compares float(-h) with the land side at single precision;
// the lanes must agree with it for heights right at the rounding edges of
// every kind of land side: the midpoints to both neighbouring floats and the
// doubles next to them, for land sides with odd and even last bits, zeros,
// subnormals, the largest floats, infinities and NaN.
TEST(ColorPassOnAllCores, LanesDrawTheCoastWhereSinglePrecisionDrawsIt) {
  const float max = std::numeric_limits<float>::max();
  const float inf = std::numeric_limits<float>::infinity();
  const float sides[] = {0.0f,
                         -0.0f,
                         1.0f,
                         std::nextafter(1.0f, 2.0f),
                         -std::nextafter(1.0f, 2.0f),
                         -50.5f,
                         286.5f,
                         std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::min(),
                         max,
                         -max,
                         std::nextafter(max, 0.0f),
                         inf,
                         -inf,
                         std::numeric_limits<float>::quiet_NaN()};
  // A neighbouring float, an infinite one standing for 2^128 with its sign.
  const auto wide = [](float f) { return std::isinf(f) ? std::copysign(0x1p128, f) : double{f}; };
  for (const float side : sides) {
    std::vector<double> minusH;
    for (const float neighbour : {std::nextafter(side, -inf), std::nextafter(side, inf)}) {
      if (std::isnan(side)) break;
      const double mid = (wide(side) + wide(neighbour)) / 2;
      for (const double v : {mid, std::nextafter(mid, -INFINITY), std::nextafter(mid, INFINITY)}) {
        if (std::isfinite(v)) minusH.push_back(v);
      }
    }
    if (std::isfinite(side)) minusH.push_back(side);
    minusH.push_back(0.0);
    minusH.push_back(-0.0);
    const PassColors colors = {{0x187FB0, 0xBF8824}, side, 0.0, 1 / kFullShadeSlope};
    for (int offset = 0; offset < 2; ++offset) {
      std::vector<double> row(offset, 0.0);
      for (int copy = 0; copy < 2; ++copy) {
        for (const double v : minusH) row.push_back(-v);
      }
      row.insert(row.end(), 3, 0.0);
      const int columns = static_cast<int>(row.size());
      Grid heights(columns, 1);
      for (int x = 0; x < columns; ++x) heights(x, 0) = row[x];
      std::vector<double> plainSlopes(columns), laneSlopes(columns);
      std::vector<std::uint32_t> plainPixels(columns), lanePixels(columns);
      ColorRowPlain(heights, 0, colors, plainSlopes.data(), plainPixels.data(),
                    PixelLayout::Packed);
      ColorRow(heights, 0, colors, laneSlopes.data(), lanePixels.data(), PixelLayout::Packed);
      ASSERT_EQ(plainPixels, lanePixels) << "land side " << side << ", offset " << offset;
    }
  }
}
