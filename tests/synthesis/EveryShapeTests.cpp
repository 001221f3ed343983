// Generate against the plain definition at every size from 513 to 1100 (as
// squares, so that both axes meet every lattice shape the octaves make
// there) and at a sample of other pairs, with each of the fill's lanes: slow,
// so under the `slow` label.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Generate.h"
#include "OctaveFill.h"

namespace {

constexpr int kFirst = 513;
constexpr int kLast = 1100;
constexpr int kChunks = 12;  // each a CTest test of its own, so they run at once

// With each of the fill's lanes that this processor has.
bool Matches(int columns, int rows, float seconds) {
  Grid plain(columns, rows);
  InterpolationState plainState;
  RandomSource plainRandom;
  PlainGenerate(plain, plainState, plainRandom, seconds, [](const std::string&) {});
  bool matches = true;
  for (const FillLanes lanes : DistinctFillLanes()) {
    const ChosenFillLanes chosen(lanes);
    Grid fast(columns, rows);
    InterpolationState state;
    RandomSource fastRandom;
    Generate(fast, state, fastRandom, seconds, [](const std::string&) {});
    matches = matches &&
              std::memcmp(fast.Data(), plain.Data(),
                          sizeof(double) * static_cast<std::size_t>(columns) * rows) == 0 &&
              fastRandom.Draws() == plainRandom.Draws();
  }
  return matches;
}

class EveryShape : public testing::TestWithParam<int> {};

TEST_P(EveryShape, SquaresMatchThePlainDefinition) {
  for (int side = kFirst + GetParam(); side <= kLast; side += kChunks) {
    EXPECT_TRUE(Matches(side, side, 1000.5f + side)) << side << " x " << side;
  }
}

// Pairs of unequal sides, from a fixed list of widths and heights that mix
// odd and even steps, powers of two plus one, and sizes just above the
// minimum or near the top of the range.
TEST_P(EveryShape, PairsMatchThePlainDefinition) {
  const int widths[] = {513, 514, 577, 641, 700, 769, 1025, 1099};
  const int heights[] = {515, 543, 642, 643, 833, 1024, 1097};
  int k = 0;
  for (int w : widths) {
    for (int h : heights) {
      if (k++ % kChunks == GetParam()) {
        EXPECT_TRUE(Matches(w, h, 77.0f + k)) << w << " x " << h;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, EveryShape, testing::Range(0, kChunks));

}  // namespace
