// Tests of PI, the cosine table and Interpolate.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "Interpolate.h"
#include "MpfrCosine.h"
#include "Generate.h"
#include "ReferenceInterpolate.h"
#include "Rounding.h"

namespace {

constexpr double kSentinel = -7;

Grid Filled(int columns, int rows, double value) {
  Grid grid(columns, rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) grid(x, y) = value;
  }
  return grid;
}

bool SameBits(const Grid& a, const Grid& b) {
  return a.Columns() == b.Columns() && a.Rows() == b.Rows() &&
         std::memcmp(a.Data(), b.Data(), sizeof(double) * a.Columns() * a.Rows()) == 0;
}

double Cos(const InterpolationState& state, int i) { return state.CosTable[i + kCosIndexLimit]; }
double Weight(const InterpolationState& state, int i) { return (1 - Cos(state, i)) / 2; }

}  // namespace

TEST(CosTable, IsBuiltOnceByTheFirstInterpolate) {
  InterpolationState state;
  EXPECT_EQ(state.PiValue, 0);
  EXPECT_FALSE(state.CosReady);
  Grid grid(200, 200);
  Interpolate(state, grid, 0, 143, 0, 143);

  EXPECT_TRUE(state.CosReady);
  EXPECT_EQ(state.PiValue, std::numbers::pi);
  ASSERT_EQ(state.CosTable.size(), 6285u);
  EXPECT_EQ(Cos(state, 0), 1.0);
  EXPECT_NEAR(Cos(state, 1571), -0.000204, 1e-6);
  EXPECT_EQ(Cos(state, -1571), Cos(state, 1571));
  EXPECT_EQ(Cos(state, 3142), std::cos(3.142));
  EXPECT_EQ(Cos(state, -3142), -0x1.fffffd3754d4cp-1);
}

// Every entry is cos(i / 1000) rounded correctly, as MPFR gives it, not
// whatever the system's cosine gives: glibc's is one ulp off at 18 of these
// arguments (473 among them), which would make landscapes differ between
// platforms.
TEST(CosTable, HoldsCorrectlyRoundedCosines) {
  InterpolationState state;
  PrepareCosTable(state);
  EXPECT_EQ(Cos(state, 473), 0x1.c7c907eb6a1bdp-1);
  int wrong = 0;
  for (int i = -kCosIndexLimit; i <= kCosIndexLimit; ++i) {
    const double expected = MpfrCosine(static_cast<double>(i) / 1000);
    if (std::bit_cast<std::uint64_t>(Cos(state, i)) != std::bit_cast<std::uint64_t>(expected)) {
      if (++wrong <= 5) ADD_FAILURE() << "entry " << i << ": " << Cos(state, i) << " != " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Interpolate, WholeNumberCellWritesExactlyItsSquare) {
  InterpolationState state;
  Grid grid = Filled(200, 200, kSentinel);
  grid(0, 0) = 10;
  grid(143, 0) = 20;
  grid(0, 143) = 30;
  grid(143, 143) = 40;
  Interpolate(state, grid, 0, 143, 0, 143);

  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (x <= 143 && y <= 143) {
        EXPECT_TRUE(grid(x, y) >= 10 && grid(x, y) <= 40) << x << ", " << y;
      } else {
        EXPECT_EQ(grid(x, y), kSentinel) << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(grid(0, 0), 10);
  // cos(3.142) is not quite -1, so the far end gets almost, not exactly,
  // the right corner's value.
  EXPECT_NE(grid(143, 0), 20);
  EXPECT_NEAR(grid(143, 0), 20, 1e-5);
}

// 71.5 rounds to 72, so the corners are read at 72 and 143 while the written
// columns and rows are 71 ... 143; column and row 71 lie before the start
// and mirror 72.
TEST(Interpolate, HalfwayStartReadsRoundedCornersAndMirrors) {
  InterpolationState state;
  Grid grid = Filled(200, 200, kSentinel);
  for (int k = 0; k < 200; ++k) {
    grid(71, k) = 1e6;  // a corner read at the truncated index would show
    grid(k, 71) = 1e6;
  }
  grid(72, 72) = 10;
  grid(143, 72) = 20;
  grid(72, 143) = 30;
  grid(143, 143) = 40;
  const Grid before = grid;
  Interpolate(state, grid, 71.5, 143, 71.5, 143);

  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (x >= 71 && x <= 143 && y >= 71 && y <= 143) {
        EXPECT_TRUE(grid(x, y) >= 10 && grid(x, y) <= 40) << x << ", " << y;
      } else {
        EXPECT_EQ(grid(x, y), before(x, y)) << x << ", " << y;
      }
    }
  }
  // Rows 71 and 72 both use the untouched corners, with mirrored weights.
  const double w = Weight(state, 22);  // round(pi * 1000 * 0.5 / 71.5)
  const double left = (1 - w) * 10 + w * 30;
  const double right = (1 - w) * 20 + w * 40;
  EXPECT_EQ(grid(72, 71), (1 - w) * left + w * right);
  for (int x = 71; x <= 143; ++x) EXPECT_EQ(grid(x, 71), grid(x, 72)) << x;
  for (int y = 71; y <= 143; ++y) EXPECT_EQ(grid(71, y), grid(72, y)) << y;
}

// The first row rewrites the top-right corner (143, 0); the second row must
// blend from the rewritten value, not the one the call started with.
TEST(Interpolate, LaterRowsSeeCornersRewrittenByTheFirstRow) {
  InterpolationState state;
  Grid grid(200, 200);
  grid(0, 0) = 1000;
  Interpolate(state, grid, 0, 143, 0, 143);

  const double wEnd = Weight(state, kCosIndexLimit);
  const double rewritten = (1 - wEnd) * 1000 + wEnd * 0;
  ASSERT_NE(rewritten, 0);
  EXPECT_EQ(grid(143, 0), rewritten);
  const double wy = Weight(state, 22);  // row 1: round(pi * 1000 / 143)
  const double left = (1 - wy) * 1000 + wy * 0;
  const double right = (1 - wy) * rewritten + wy * 0;
  EXPECT_EQ(grid(143, 1), (1 - wEnd) * left + wEnd * right);
  EXPECT_NE(grid(143, 1), (1 - wEnd) * left);  // what stale corners would give
}

TEST(Interpolate, MatchesTheReferenceOnAwkwardCells) {
  const struct {
    double x1, x2, y1, y2;
  } cells[] = {
      {0, 143, 0, 143},                   // whole numbers
      {71.5, 143, 214.5, 286},            // halves rounding up and down
      {0.3, 1.4, 2.6, 3.7},               // narrow, fractions on both sides of one half
      {8.9375, 17.875, 4.46875, 8.9375},  // lattice steps of 573
      {1.1171875, 2.234375, 569.765625, 570.8828125},
      {3, 4, 5, 6},  // one unit: writes both ends
  };
  for (const auto& c : cells) {
    Grid fast(600, 600);
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 600; ++x) fast(x, y) = std::sin(x * 0.37 + y * 1.91) * 100;
    }
    Grid reference = fast;
    InterpolationState state;
    ReferenceState referenceState;
    Interpolate(state, fast, c.x1, c.x2, c.y1, c.y2);
    ReferenceInterpolate(referenceState, reference, c.x1, c.x2, c.y1, c.y2);
    EXPECT_TRUE(SameBits(fast, reference)) << c.x1 << " " << c.x2 << " " << c.y1 << " " << c.y2;
  }
}

// Every cell that the octave loop interpolates, in its order, on grids that
// start alike and are rewritten alike: the cell shapes of whole landscapes
// (halves, quarters, the finest octaves' narrow steps, unequal sides).
TEST(Interpolate, MatchesTheReferenceOnEveryCellOfTheOctaveLoop) {
  const struct {
    int columns, rows, octaves;
  } areas[] = {{573, 573, 8}, {700, 541, 8}, {1030, 1025, 9}, {40, 33, 4}};
  for (const auto& area : areas) {
    Grid fast(area.columns, area.rows);
    for (int y = 0; y < area.rows; ++y) {
      for (int x = 0; x < area.columns; ++x) fast(x, y) = std::sin(x * 0.37 + y * 1.91) * 100;
    }
    Grid reference = fast;
    InterpolationState state;
    ReferenceState referenceState;
    for (int oct = 0; oct < area.octaves; ++oct) {
      const double freq = std::ldexp(1.0, oct + 2);
      const double lastX = area.columns - 1;
      const double lastY = area.rows - 1;
      double prevY = 0;
      StepLoop(0, lastY, lastY / freq, [&](double y) {
        double prevX = 0;
        StepLoop(0, lastX, lastX / freq, [&](double x) {
          if (x > 0 && y > 0) {
            Interpolate(state, fast, prevX, x, prevY, y);
            ReferenceInterpolate(referenceState, reference, prevX, x, prevY, y);
          }
          prevX = x;
        });
        prevY = y;
      });
    }
    EXPECT_TRUE(SameBits(fast, reference)) << area.columns << " x " << area.rows;
  }
}

TEST(Interpolate, RejectsCellsOutsideItsPreconditionsBeforeWriting) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x1, x2, y1, y2;
    bool narrow;  // else out of range
  } cells[] = {
      {0, 0.9, 0, 10, true},      {0, 10, 5, 5.5, true},   {10, 0, 0, 10, true},
      {nan, 10, 0, 10, true},     {-1, 10, 0, 10, false},  {0, 10, -0.7, 10, false},
      {150, 199.5, 0, 10, false},  // 199.5 rounds to 200, one past the edge
      {0, 10, 190, 200, false},
  };
  for (const auto& c : cells) {
    InterpolationState state;
    Grid grid = Filled(200, 200, kSentinel);
    const Grid before = grid;
    if (c.narrow) {
      EXPECT_THROW(Interpolate(state, grid, c.x1, c.x2, c.y1, c.y2), std::invalid_argument)
          << c.x1 << " " << c.x2 << " " << c.y1 << " " << c.y2;
    } else {
      EXPECT_THROW(Interpolate(state, grid, c.x1, c.x2, c.y1, c.y2), std::out_of_range)
          << c.x1 << " " << c.x2 << " " << c.y1 << " " << c.y2;
    }
    EXPECT_TRUE(SameBits(grid, before));
  }
}
