// Tests of how a landscape is drawn beyond its seed and click: the relief
// that follows the size, and the palette that one seed keeps at every octave
// count or that the caller gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "ColorPass.h"
#include "LatticeCells.h"
#include "Generate.h"
#include "MemoryDrawing.h"
#include "OctaveDraws.h"
#include "RenderLandscape.h"

namespace {

void Silent(const std::string&) {}

TEST(AutoRelief, ScalesByTheLatticeCellsAgainstTheWindows) {
  struct Case {
    int width, height;
    double relief;
  };
  const Case cases[] = {
      {573, 573, 1},                  // the window itself
      {1145, 1145, 2},                // twice its cells
      {8192, 8192, 8191.0 / 572},     // about 14.3
      {513, 513, 512.0 / 572},        // the smallest size: finer than the window
      {1145, 573, std::sqrt(8.0 / 5)},  // a = 2, b = 1: the diagonal's scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_NEAR(AutoRelief(c.width, c.height), c.relief, 1e-14 * c.relief);
    EXPECT_EQ(AutoRelief(c.width, c.height), AutoRelief(c.height, c.width));
  }
  EXPECT_EQ(AutoRelief(573, 573), 1.0) << "the window's size keeps the window's shading exactly";
}

// Generate leaves the random source where the palette's draws begin: the
// palette of eight octaves is the one the pass has always drawn.
TEST(LandscapePalette, EightOctavesKeepThePaletteDrawnAfterGenerate) {
  for (const float seed : {45296.5f, 0.0f, 86399.9f}) {
    SCOPED_TRACE(seed);
    Grid heights(kDrawingSide, kDrawingSide);
    InterpolationState state;
    RandomSource random;
    Generate(heights, state, random, seed, Silent);
    EXPECT_EQ(random.Draws(), OctaveDraws(kOctaves));
    const Palette drawn = DrawPalette(random);
    const Palette palette = LandscapePalette(seed);
    EXPECT_EQ(palette.LandColor, drawn.LandColor);
    EXPECT_EQ(palette.WaterColor, drawn.WaterColor);
  }
}

// A render at relief 0 with the sea at -300: land has weight 0 everywhere,
// and so has water from -300 down to -600, where the blend leaves the
// palette's colors themselves.
struct ColorsSeen {
  PackedColor land = 0;
  PackedColor water = 0;
  int landPixels = 0;
  int waterPixels = 0;
  int wrong = 0;
};
ColorsSeen RenderColors(int side, float seed, int octaves, const LandscapeLook& look) {
  constexpr double kSeaLevel = -300;
  const float ClickY = static_cast<float>(side / 2.0 - kSeaLevel);
  MemoryPicture picture(side, side);
  InterpolationState state;
  RandomSource random;
  const Grid heights = RenderLandscape(side, side, seed, ClickY, state, random, picture.Dc(), Silent,
                                       octaves, 0, look);
  const Palette palette = LandscapePalette(seed, look);
  ColorsSeen seen{palette.LandColor, palette.WaterColor};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double h = heights(x, y);
      const PackedColor color = GetPixel(picture.Dc(), x, y);
      if (h >= kSeaLevel) {
        ++seen.landPixels;
        seen.wrong += color != palette.LandColor;
      } else if (h >= 2 * kSeaLevel) {
        ++seen.waterPixels;
        seen.wrong += color != palette.WaterColor;
      }
    }
  }
  return seen;
}

TEST(LandscapePalette, OneSeedHasOnePaletteAtEveryOctaveCount) {
  LandscapeLook flat;
  flat.Relief = 0;
  for (const float seed : {45296.5f, 777.5f}) {
    SCOPED_TRACE(seed);
    const ColorsSeen eight = RenderColors(1025, seed, 8, flat);
    for (const int octaves : {4, 8, 9}) {
      SCOPED_TRACE(octaves);
      const ColorsSeen seen = RenderColors(1025, seed, octaves, flat);
      EXPECT_GT(seen.landPixels, 0);
      EXPECT_EQ(seen.wrong, 0) << "pixels of weight 0 not in the palette's colors";
      EXPECT_EQ(seen.land, eight.land);
      EXPECT_EQ(seen.water, eight.water);
    }
  }
}

TEST(LandscapePalette, GivenColorsAreThePixelsWhereTheBlendHasNoWeight) {
  struct Case {
    std::optional<PackedColor> land, water;
  };
  const Case cases[] = {{0x00FF00, 0xFF0000}, {0x123456, std::nullopt}, {std::nullopt, 0xFFFFFF},
                        {0x000000, 0x000001}};
  const float seed = 45296.5f;
  const Palette drawn = LandscapePalette(seed);
  for (const Case& c : cases) {
    LandscapeLook look;
    look.Relief = 0;
    look.LandColor = c.land;
    look.WaterColor = c.water;
    const Palette palette = LandscapePalette(seed, look);
    EXPECT_EQ(palette.LandColor, c.land.value_or(drawn.LandColor));
    EXPECT_EQ(palette.WaterColor, c.water.value_or(drawn.WaterColor));
    const ColorsSeen seen = RenderColors(kDrawingSide, seed, kOctaves, look);
    EXPECT_GT(seen.landPixels, 0);
    EXPECT_GT(seen.waterPixels, 0);
    EXPECT_EQ(seen.wrong, 0);
  }
}

// The draws that a given color replaces are still made, so that whatever
// follows the palette in the sequence stays where it was.
TEST(LandscapePalette, GivenColorsLeaveTheRandomSequenceWhereItWas) {
  MemoryPicture picture(kDrawingSide, kDrawingSide);
  InterpolationState state;
  for (const bool given : {false, true}) {
    LandscapeLook look;
    if (given) look.LandColor = look.WaterColor = 0x808080;
    RandomSource random;
    RenderLandscape(kDrawingSide, kDrawingSide, 45296.5f, 300, state, random, picture.Dc(), Silent,
                    kOctaves, 0, look);
    EXPECT_EQ(random.Draws(), OctaveDraws(kOctaves) + 6);
  }
}

}  // namespace

namespace {

TEST(SquareCells, TheLongerSideTakesTheNearestWholeMultiple) {
  struct Case {
    int width, height, octaves;
    CellMultiples cells;
  };
  const Case cases[] = {
      {573, 573, 8, {1, 1}},      {2049, 1025, 8, {2, 1}},  {1025, 2049, 8, {1, 2}},
      {1920, 1080, 8, {2, 1}},    {3000, 1025, 8, {3, 1}},  {600, 513, 8, {1, 1}},
      {8192, 513, 8, {15, 1}},    // 16 would make the finest cells narrower than a pixel
      {8192, 4097, 10, {2, 1}},
      {8192, 4097, 11, {1, 1}},   // eleven octaves leave no room for more cells across
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(SquareCellMultiples(c.width, c.height, c.octaves), c.cells);
  }
}

// With one cell count a side the extended loop is the plain definition.
TEST(SquareCells, OneCountASideIsThePlainDefinition) {
  struct Case {
    int width, height, octaves;
  };
  for (const Case c : {Case{600, 520, 8}, Case{573, 573, 8}, Case{1025, 1030, 9}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    InterpolationState state;
    RandomSource plainRandom, cellsRandom;
    Grid plain(c.width, c.height), cells(c.width, c.height);
    PlainGenerate(plain, state, plainRandom, 4711.25f, Silent, c.octaves);
    PlainGenerateCells(cells, state, cellsRandom, 4711.25f, Silent, c.octaves, {1, 1});
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) wrong += std::memcmp(&plain(x, y), &cells(x, y), sizeof(double)) != 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(cellsRandom.Draws(), OctaveDraws(c.octaves, {1, 1}));
  }
}

struct Steps {
  double across = 0;
  double down = 0;
  double seamColumn = 0;  // last column against the first
  double seamRow = 0;     // last row against the first
};
Steps StepsOf(const Grid& heights) {
  Steps steps;
  const int w = heights.Columns();
  const int h = heights.Rows();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x + 1 < w) steps.across += std::fabs(heights(x + 1, y) - heights(x, y));
      if (y + 1 < h) steps.down += std::fabs(heights(x, y + 1) - heights(x, y));
    }
    steps.seamColumn += std::fabs(heights(w - 1, y) - heights(0, y));
  }
  for (int x = 0; x < w; ++x) steps.seamRow += std::fabs(heights(x, h - 1) - heights(x, 0));
  steps.across /= static_cast<double>(w - 1) * h;
  steps.down /= static_cast<double>(w) * (h - 1);
  steps.seamColumn /= h;
  steps.seamRow /= w;
  return steps;
}

// At 2049 x 1025 the window's lattice stretches the land twice as wide as
// high; square cells step alike both ways (over a few seeds: one seed's few
// coarse cells vary by several percent), the rendered heights are the
// extended definition's with its draws, and the edges still join.
TEST(SquareCells, AWideLandscapeStepsAlikeBothWaysAndStillJoins) {
  constexpr int kWidth = 2049;
  constexpr int kHeight = 1025;
  Steps window, square;
  for (const float seed : {1.0f, 2.0f, 3.0f, 4.0f}) {
    SCOPED_TRACE(seed);
    for (const bool squareCells : {false, true}) {
      LandscapeLook look;
      look.SquareCells = squareCells;
      MemoryPicture picture(kWidth, kHeight);
      InterpolationState state;
      RandomSource random;
      const Grid heights = RenderLandscape(kWidth, kHeight, seed, 500, state, random, picture.Dc(),
                                           Silent, kOctaves, 0, look);
      const Steps steps = StepsOf(heights);
      Steps& sum = squareCells ? square : window;
      sum.across += steps.across;
      sum.down += steps.down;
      EXPECT_LT(steps.seamColumn, 0.1 * steps.across);
      EXPECT_LT(steps.seamRow, 0.1 * steps.down);
      if (!squareCells || seed != 1.0f) continue;
      Grid plain(kWidth, kHeight);
      RandomSource plainRandom;
      PlainGenerateCells(plain, state, plainRandom, seed, Silent, kOctaves, {2, 1});
      int wrong = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) wrong += plain(x, y) != heights(x, y);
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(plainRandom.Draws(), OctaveDraws(kOctaves, {2, 1}));
      EXPECT_EQ(random.Draws(), OctaveDraws(kOctaves, {2, 1}) + 6);
    }
  }
  EXPECT_NEAR(window.across / window.down, 0.5, 0.05) << "the window's lattice stretches it";
  EXPECT_NEAR(square.across / square.down, 1, 0.1);
}

}  // namespace
