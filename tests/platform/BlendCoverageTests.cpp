// The coverage blend against the per-pixel formula, and the blend of a line
// run by run against the plain blend of its coverage, on masks of empty,
// solid and partial runs, clipped at every edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "MemoryDrawing.h"
#include "TextBackend.h"

namespace {

// The blend of one pixel, as the text's edges need it.
std::uint32_t PlainBlend(std::uint32_t under, PackedColor color, std::uint32_t a) {
  const auto blend = [a](std::uint32_t over, std::uint32_t back) {
    return (over * a + back * (255 - a) + 127) / 255;
  };
  return RGB(blend(RedOf(color), RedOf(under)), blend(GreenOf(color), GreenOf(under)),
             blend(BlueOf(color), BlueOf(under)));
}

// A mask of runs: empty, solid and partial values in runs of 1 ... 20.
std::vector<std::uint8_t> Mask(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * height);
  for (std::size_t k = 0; k < mask.size();) {
    const int kind = static_cast<int>(random() % 3);
    const std::size_t run = 1 + random() % 20;
    for (std::size_t n = 0; n < run && k < mask.size(); ++n, ++k) {
      mask[k] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(1 + random() % 254);
    }
  }
  return mask;
}

constexpr int kWidth = 61;
constexpr int kHeight = 23;
constexpr PackedColor kColor = RGB(255, 0, 40);

struct Placement {
  int x, y, width, height;
};
constexpr Placement kPlacements[] = {
    {3, 2, 40, 15},    // inside
    {-7, -3, 30, 12},  // over the top left corner
    {45, 15, 33, 19},  // over the bottom right corner
    {-5, 4, 80, 9},    // wider than the image
    {0, 0, 8, 1},      // one row
};

// A gradient, or one color but for a stripe: text is mostly drawn over the
// cleared background.
HDC Background(bool plain = false) {
  const HDC dc = CreateCompatibleDC(0);
  SelectObject(dc, CreateCompatibleBitmap(dc, kWidth, kHeight));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool stripe = x % 13 == 5;
      SetPixel(dc, x, y, plain && !stripe ? RGB(0, 0, 0) : RGB(x * 4, y * 11, 200 - x));
    }
  }
  return dc;
}

// Whether two images hold the same pixels; names the first that differs.
::testing::AssertionResult SamePixels(HDC actual, HDC expected) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (GetPixel(actual, x, y) != GetPixel(expected, x, y)) {
        return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(BlendCoverage, IsThePlainBlendOfEveryPixel) {
  for (const Placement& c : kPlacements) {
    const HDC dc = Background();
    const std::vector<std::uint8_t> mask = Mask(c.width, c.height, c.x * 131 + c.width);
    BlendCoverage(dc, c.x, c.y, mask.data(), c.width, c.height, kColor);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const PackedColor under = RGB(x * 4, y * 11, 200 - x);
        const int mx = x - c.x;
        const int my = y - c.y;
        const bool covered = mx >= 0 && mx < c.width && my >= 0 && my < c.height;
        const std::uint32_t a = covered ? mask[static_cast<std::size_t>(my) * c.width + mx] : 0;
        const PackedColor expected = a == 0 ? under : a == 255 ? kColor : PlainBlend(under, kColor, a);
        ASSERT_EQ(GetPixel(dc, x, y), expected)
            << "pixel " << x << ", " << y << " of the mask at " << c.x << ", " << c.y;
      }
    }
    DeleteDC(dc);
  }
}

TEST(BlendLine, IsTheBlendOfItsCoverage) {
  for (const bool plain : {false, true})
  for (const Placement& c : kPlacements) {
    TextLine line;
    line.coverageWidth = c.width;
    line.coverageHeight = c.height;
    line.coverage = Mask(c.width, c.height, c.y * 17 + c.height);
    FindCoverageRuns(line);
    const HDC byPixels = Background(plain);
    const HDC byRuns = Background(plain);
    const auto rows = BlendCoverage(byPixels, c.x, c.y, line.coverage.data(), c.width,
                                    c.height, kColor);
    EXPECT_EQ(BlendLine(byRuns, c.x, c.y, line, kColor), rows);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(GetPixel(byRuns, x, y), GetPixel(byPixels, x, y))
            << "pixel " << x << ", " << y << " of the line at " << c.x << ", " << c.y
            << (plain ? " over one color" : "");
      }
    }
    DeleteDC(byPixels);
    DeleteDC(byRuns);
  }
}

// One line drawn again and again, as the status texts are: over the color
// its rows were kept for, over other colors, over rows of another color, in
// another color, clipped.
TEST(BlendLine, KeepsItsRowsOnlyForWhatTheyWereBlendedOver) {
  constexpr PackedColor kBlack = RGB(0, 0, 0);
  constexpr PackedColor kGray = RGB(90, 90, 90);
  constexpr PackedColor kGradient = 0xFFFFFFFF;
  struct Draw {
    PackedColor under;
    PackedColor band;  // the color of rows 8 ... 10 of the image, or kGradient
    bool oddEnds;  // in every other row, gray under the span's partly covered ends
    PackedColor color;
    int x, y;
  };
  constexpr Draw kDraws[] = {
      {kBlack, kBlack, false, kColor, 3, 2},          // keeps its rows over black
      {kBlack, kBlack, false, kColor, 3, 2},          // uses them
      {kBlack, kBlack, false, kColor, 9, 5},          // elsewhere over black
      {kBlack, kGradient, false, kColor, 3, 2},       // some rows over a gradient
      {kBlack, kBlack, true, kColor, 3, 2},           // some rows over black but at an end
      {kGray, kGray, false, kColor, 3, 2},            // over gray: keeps gray's rows
      {kBlack, kGray, false, kColor, 3, 2},           // over black, some rows over gray
      {kBlack, kBlack, false, kColor, 3, 2},          // black again
      {kBlack, kBlack, false, RGB(0, 200, 0), 3, 2},  // in another color
      {kBlack, kBlack, false, kColor, -4, 14},        // clipped
      {kBlack, kBlack, false, kColor, 3, 2},
  };
  TextLine line;
  line.coverageWidth = 40;
  line.coverageHeight = 15;
  line.coverage = Mask(line.coverageWidth, line.coverageHeight, 7);
  FindCoverageRuns(line);
  const auto background = [&line](const Draw& d) {
    const HDC dc = CreateCompatibleDC(0);
    SelectObject(dc, CreateCompatibleBitmap(dc, kWidth, kHeight));
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool band = y >= 8 && y <= 10;
        const PackedColor gradient = RGB(x * 4, y * 11, 200 - x);
        SetPixel(dc, x, y, !band ? d.under : d.band == kGradient ? gradient : d.band);
      }
    }
    for (int r = 1; d.oddEnds && r < line.coverageHeight; r += 2) {
      if (line.rowRuns[r] == line.rowRuns[r + 1]) continue;
      const CoverageRun& first = line.runs[line.rowRuns[r]];
      const CoverageRun& last = line.runs[line.rowRuns[r + 1] - 1];
      if (!first.solid) SetPixel(dc, d.x + first.begin, d.y + r, kGray);
      if (!last.solid) SetPixel(dc, d.x + last.end - 1, d.y + r, kGray);
    }
    return dc;
  };
  int n = 0;
  for (const Draw& d : kDraws) {
    const HDC byPixels = background(d);
    const HDC byRuns = background(d);
    BlendCoverage(byPixels, d.x, d.y, line.coverage.data(), line.coverageWidth,
                  line.coverageHeight, d.color);
    BlendLine(byRuns, d.x, d.y, line, d.color);
    EXPECT_TRUE(SamePixels(byRuns, byPixels)) << "draw " << n;
    DeleteDC(byPixels);
    DeleteDC(byRuns);
    ++n;
  }
}

}  // namespace
