// Tests of the coloring pass on small hand-made height fields: the land test
// and its single-precision edge, water darkening, slope shading, the wrapped
// reads at the right and bottom edges, the draws and the progress texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ColorPass.h"
#include "Mix.h"
#include "Palette.h"

namespace {

constexpr float kSeed = 31415.25f;
constexpr int kWindowRows = 573;

struct PassRun {
  explicit PassRun(const Grid& heights)
      : picture(heights.Columns(), heights.Rows()),
        slopes(heights.Columns(), heights.Rows()) {}

  MemoryPicture picture;
  Grid slopes;
  Palette palette;  // the palette the pass is expected to draw
  std::vector<std::string> texts;
  std::uint64_t draws = 0;
};

// Runs the pass as the click sequence does: the random source freshly
// reseeded, Slopes zero-filled.
void RunPass(const Grid& heights, float clickY, PassRun& run, float seed = kSeed) {
  RandomSource random;
  random.Reseed(seed);
  RandomSource copy = random;
  run.palette = DrawPalette(copy);
  ColorPass(heights, run.slopes, clickY, random, run.picture.Dc(),
            [&run](const std::string& text) { run.texts.push_back(text); });
  run.draws = random.Draws();
}

Grid Flat(int columns, int rows, double height) {
  Grid grid(columns, rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) grid(x, y) = height;
  }
  return grid;
}

// How a flat field must come out: land in LandColor itself (slope 0), or
// water darkened by weight / 255 (clamped by Mix).
struct FlatCase {
  const char* what;
  int rows;
  double height;
  float clickY;
  bool land;
  double waterWeight;  // numerator over 255, for water
};

const FlatCase kFlatCases[] = {
    {"click in row 287 sets the sea level to -0.5: all land", kWindowRows, 0, 287, true, 0},
    {"even height, click in the middle row compares 0 with 0: land", 574, 0, 287, true, 0},
    {"click in row 286 sets it to 0.5: all water, weight 1/255", kWindowRows, 0, 286, false, 1},
    {"click at the top: water, weight above 1 gives black", kWindowRows, 0, 0, false, 573},
    {"286.49999 is 286.5 at single precision: land", kWindowRows, 286.49999, 0, true, 0},
    {"286.4999 stays below 286.5: black water", kWindowRows, 286.4999, 0, false, 859.4998},
    {"height 20 below sea level 50.5", kWindowRows, 20, 236, false, 121},
    {"height -20 gets the color of height 20", kWindowRows, -20, 236, false, 121},
    {"height -60 below sea level -49.5: weight clamped to 0", kWindowRows, -60, 336, false, 0},
    {"height -120 below sea level -49.5", kWindowRows, -120, 336, false, 21},
    {"height -49.5 at sea level -49.5 is land", kWindowRows, -49.5, 336, true, 0},
};

TEST(ColorPass, FlatFields) {
  constexpr int kColumns = 3;
  for (const FlatCase& c : kFlatCases) {
    SCOPED_TRACE(c.what);
    const Grid heights = Flat(kColumns, c.rows, c.height);
    PassRun run(heights);
    RunPass(heights, c.clickY, run);
    const PackedColor expected = c.land ? run.palette.LandColor
                                        : Mix(run.palette.WaterColor, kBlack, c.waterWeight / 255);
    int wrong = 0;
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < kColumns; ++x) {
        wrong += run.picture.At(x, y) != expected;
        wrong += run.slopes(x, y) != 0;
      }
    }
    EXPECT_EQ(wrong, 0) << std::hex << "expected 0x" << expected << ", pixel (1, 1) is 0x"
                        << run.picture.At(1, 1);
  }
}

TEST(ColorPass, WaterJustBelowTheSeaLevelLosesOneOnlyInBrightChannels) {
  // Weight 1/255: a channel c becomes round(c - c / 255), one lower from 128 on.
  const Grid heights = Flat(2, kWindowRows, 0);
  for (float seed : {1.0f, 2.5f, 600.0f, 4000.75f, 86399.0f}) {
    PassRun run(heights);
    RunPass(heights, 286, run, seed);
    const auto darker = [](std::uint32_t c) { return c >= 128 ? c - 1 : c; };
    const PackedColor water = run.palette.WaterColor;
    EXPECT_EQ(run.picture.At(1, 300),
              RGB(darker(RedOf(water)), darker(GreenOf(water)), darker(BlueOf(water))))
        << "seed " << seed << std::hex << ", water 0x" << water;
  }
}

// Heights(x, y) = -slope / 2 x (x + y) gives every interior pixel that slope.
Grid Incline(double slope) {
  constexpr int kSide = 6;
  Grid grid(kSide, kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) grid(x, y) = -slope / 2 * (x + y);
  }
  return grid;
}

TEST(ColorPass, SlopeShadesLandTowardWhiteOrBlack) {
  struct SlopeCase {
    double slope;
    PackedColor shade;
    double weight;  // < 0: the exact result is shade itself
  };
  const SlopeCase cases[] = {
      {-16, kWhite, -1}, {-40, kWhite, -1}, {16, kBlack, -1}, {40, kBlack, -1},
      {-8, kWhite, 0.5}, {4, kBlack, 0.25}, {0, kBlack, 0},
  };
  constexpr float kAllLand = 5000;  // sea level far below every height
  for (const SlopeCase& c : cases) {
    const Grid heights = Incline(c.slope);
    PassRun run(heights);
    RunPass(heights, kAllLand, run);
    EXPECT_EQ(run.slopes(1, 1), c.slope);
    const PackedColor expected =
        c.weight < 0 ? c.shade : Mix(run.palette.LandColor, c.shade, c.weight);
    EXPECT_EQ(run.picture.At(1, 1), expected) << "slope " << c.slope;
  }
}

TEST(ColorPass, SlopeDoesNotShadeWater) {
  // Six rows, click at -7: sea level 10, weight (|h| + 20) / 255. Pixel (1, 1)
  // has height -slope, so slopes 8 and -8 give heights -8 and 8, both water.
  for (double slope : {8.0, -8.0}) {
    const Grid heights = Incline(slope);
    PassRun run(heights);
    RunPass(heights, -7, run);
    EXPECT_EQ(run.picture.At(1, 1), Mix(run.palette.WaterColor, kBlack, 28.0 / 255))
        << "slope " << slope;
  }
}

TEST(ColorPass, EdgesReadTheOppositeEdge) {
  // One spike of 64 in a 5 x 4 field of zeros. The slope of (x, y) takes +1/2
  // of (x, y), -1/2 of (x+1, y+1), +1/4 of (x+1, y) and (x, y+1), -1/4 of
  // (x+2, y+1) and (x+1, y+2), all wrapped; every slope not listed is 0.
  struct Spike {
    int column;
    int row;
    std::vector<std::vector<int>> slopes;  // {x, y, slope}
  };
  const Spike spikes[] = {
      {0, 0, {{0, 0, 32}, {4, 3, -32}, {4, 0, 16}, {3, 3, -16}, {0, 3, 16}, {4, 2, -16}}},
      // The last column reads column 1 through x + 2, the last row row 1 through y + 2.
      {1, 1, {{1, 1, 32}, {0, 0, -32}, {0, 1, 16}, {4, 0, -16}, {1, 0, 16}, {0, 3, -16}}},
  };
  constexpr int kColumns = 5;
  constexpr int kRows = 4;
  for (const Spike& spike : spikes) {
    Grid heights(kColumns, kRows);
    heights(spike.column, spike.row) = 64;
    PassRun run(heights);
    RunPass(heights, 5000, run);
    Grid expected(kColumns, kRows);
    for (const auto& s : spike.slopes) expected(s[0], s[1]) = s[2];
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kColumns; ++x) {
        EXPECT_EQ(run.slopes(x, y), expected(x, y))
            << "spike at (" << spike.column << ", " << spike.row << "), slope of (" << x << ", "
            << y << ")";
      }
    }
  }
}

TEST(ColorPass, ProgressTextsAfterEveryTwentiethRow) {
  const std::vector<std::string> windowTexts = {
      "52%", "53%", "55%", "57%", "59%", "60%", "62%", "64%", "66%", "67%",
      "69%", "71%", "73%", "74%", "76%", "78%", "80%", "81%", "83%", "85%",
      "87%", "88%", "90%", "92%", "94%", "95%", "97%", "99%"};
  struct TextCase {
    int rows;
    std::vector<std::string> texts;
  };
  const TextCase cases[] = {
      {kWindowRows, windowTexts},
      {19, {}},
      {20, {"100%"}},
      {59, {"67%", "84%"}},
  };
  for (const TextCase& c : cases) {
    const Grid heights(2, c.rows);
    PassRun run(heights);
    RunPass(heights, 0, run);
    EXPECT_EQ(run.texts, c.texts) << c.rows << " rows";
  }
}

TEST(ColorPass, TakesSixDrawsAndChecksTheSlopeGrid) {
  const Grid heights(4, 4);
  PassRun run(heights);
  RunPass(heights, 2, run);
  EXPECT_EQ(run.draws, 6u);

  Grid wrongSlopes(4, 3);
  RandomSource random;
  MemoryPicture picture(4, 4);
  EXPECT_THROW(ColorPass(heights, wrongSlopes, 2, random, picture.Dc(), {}),
               std::invalid_argument);
  EXPECT_EQ(random.Draws(), 0u);
}

}  // namespace
