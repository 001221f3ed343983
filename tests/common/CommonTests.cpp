// Tests of the shared number conventions, the grid, the random source and
// the status text helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <stdexcept>

#include "Grid.h"
#include "NumberText.h"
#include "Parallel.h"
#include "RandomSource.h"
#include "Rounding.h"
#include "Status.h"

TEST(Rounding, NearestWithTiesToEven) {
  const struct {
    double value;
    std::int64_t rounded;
  } cases[] = {
      {71.5, 72},   {214.5, 214}, {127.5, 128}, {0.5, 0},     {1.5, 2},    {2.5, 2},
      {-0.5, 0},    {-1.5, -2},   {-2.5, -2},   {3141.5926, 3142},         {-3141.5926, -3142},
      {0.49999999999999994, 0},   {1e15 + 0.5, 1000000000000000},         {-7.2, -7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.value), c.rounded) << c.value;
    EXPECT_EQ(RoundHalfEven(c.value), static_cast<double>(c.rounded)) << c.value;
  }
}

TEST(Rounding, TruncDropsTheFractionTowardZero) {
  EXPECT_EQ(Trunc(71.5), 71);
  EXPECT_EQ(Trunc(-71.5), -71);
  EXPECT_EQ(Trunc(143.0), 143);
}

TEST(Rounding, ValuesThatDoNotFitAreErrors) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), -1e300, 1e17};
  for (double v : bad) {
    EXPECT_THROW(Round(v), std::range_error) << v;
    EXPECT_THROW(Trunc(v), std::range_error) << v;
  }
}

TEST(Rounding, SinglePrecisionComparisons) {
  // 573.00000001 is 573 in single precision: not greater.
  EXPECT_FALSE(GreaterAtSingle(573.00000001, 573.0));
  EXPECT_TRUE(GreaterAtSingle(573.001, 573.0));
  // 286.49999 rounds to 286.5 in single precision, 286.4999 does not.
  EXPECT_TRUE(AtLeastAtSingle(286.49999, 286.5));
  EXPECT_FALSE(AtLeastAtSingle(286.4999, 286.5));
  EXPECT_TRUE(EqualAtSingle(572.0000000001, 572.0));
}

TEST(Rounding, StepLoopFixesItsBoundsAndIncludesTheEnd) {
  std::vector<double> seen;
  StepLoop(0, 572, 71.5, [&](double v) { seen.push_back(v); });
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen.back(), 572.0);
  seen.clear();
  StepLoop(0, 1, 0.4, [&](double v) { seen.push_back(v); });
  EXPECT_EQ(seen.size(), 3u);  // 0, 0.4, 0.8
}

TEST(Grid, ZeroFilledAndCheckedByColumnThenRow) {
  Grid g(3, 2);
  EXPECT_EQ(g.Columns(), 3);
  EXPECT_EQ(g.Rows(), 2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(g(c, r), 0.0);
  g(2, 1) = 5;
  EXPECT_EQ(g.Row(1)[2], 5.0);
  EXPECT_THROW(g(3, 0), std::out_of_range);
  EXPECT_THROW(g(0, 2), std::out_of_range);
  EXPECT_THROW(g(-1, 0), std::out_of_range);
  g.Release();
  EXPECT_TRUE(g.Empty());
  EXPECT_THROW(g(0, 0), std::out_of_range);
  EXPECT_THROW(Grid(-1, 5), std::length_error);
}

TEST(RandomSource, SameSeedSameSequenceInZeroToOne) {
  RandomSource a, b;
  a.Reseed(43210.5f);
  b.Reseed(43210.5f);
  for (int i = 0; i < 1000; ++i) {
    const float v = a.Next();
    EXPECT_EQ(v, b.Next());
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
    EXPECT_EQ(v * 16777216.0f, std::floor(v * 16777216.0f));  // a multiple of 2^-24
  }
  EXPECT_EQ(a.Draws(), 1000u);
  b.Reseed(43210.25f);
  EXPECT_EQ(b.Draws(), 0u);
  a.Reseed(43210.5f);
  EXPECT_NE(a.Next(), b.Next());
}

TEST(RandomSource, SequenceIsThePcg32Sequence) {
  // Pinned so that a change of generator or draw formula cannot pass unseen:
  // landscapes depend on it bit for bit.
  RandomSource r;
  r.Reseed(0.0f);
  pcg32 reference(0u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.Next(), static_cast<float>(reference() >> 8) / 16777216.0f);
  }
}

TEST(Status, PercentText) {
  const struct {
    double fraction;
    const char* text;
  } cases[] = {
      {1.0 / 8 / 2, "6%"},  {2.0 / 8 / 2, "13%"}, {3.0 / 8 / 2, "19%"}, {6.0 / 8 / 2, "38%"},
      {8.0 / 8 / 2, "50%"}, {20.0 / 573 / 2 + 0.5, "52%"}, {560.0 / 573 / 2 + 0.5, "99%"},
      {0.0, "0%"},          {1.0, "100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentText(c.fraction), c.text) << c.fraction;
}

TEST(Status, SplitLinesKeepsEmptyPieces) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitLines("Generar..."), V{"Generar..."});
  EXPECT_EQ(SplitLines("a\r\nb"), (V{"a", "b"}));
  EXPECT_EQ(SplitLines("a\r\n"), (V{"a", ""}));
  EXPECT_EQ(SplitLines("\r\n\r\n"), (V{"", "", ""}));
  EXPECT_EQ(SplitLines("a\nb\rc"), V{"a\nb\rc"});  // only CR LF splits
  EXPECT_EQ(SplitLines(""), V{""});
}

TEST(NumberText, ShortestTextReadsBackExactly) {
  const struct {
    float value;
    const char* text;
  } cases[] = {{45296.5f, "45296.5"}, {300.0f, "300"}, {0.1f, "0.1"}, {-12.25f, "-12.25"},
               {86399.99f, "86399.99"}, {1e-7f, "1e-07"}, {0.0f, "0"}};
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text);
  // Every float of a range of seeds survives the round trip.
  RandomSource random;
  random.Reseed(7.0f);
  for (int i = 0; i < 20000; ++i) {
    const float seed = random.Next() * 86400.0f;
    EXPECT_EQ(ParseNumber(NumberText(seed)), seed) << NumberText(seed);
  }
}

TEST(NumberText, ParseAcceptsOnlyPlainDecimals) {
  const struct {
    const char* text;
    NumberError error;
  } cases[] = {{"12", NumberError::None},          {"-0.5", NumberError::None},
               {"+3.", NumberError::None},         {".25", NumberError::None},
               {"1e3", NumberError::None},         {"2E-2", NumberError::None},
               {"", NumberError::NotANumber},      {" 1", NumberError::NotANumber},
               {"1 ", NumberError::NotANumber},    {"12x", NumberError::NotANumber},
               {"0x10", NumberError::NotANumber},  {"inf", NumberError::NotANumber},
               {"nan", NumberError::NotANumber},   {".", NumberError::NotANumber},
               {"1e", NumberError::NotANumber},    {"1e+", NumberError::NotANumber},
               {"1e39", NumberError::OutOfRange},  {"-1e39", NumberError::OutOfRange}};
  for (const auto& c : cases) {
    NumberError error = NumberError::None;
    const auto value = ParseNumber(c.text, &error);
    EXPECT_EQ(error, c.error) << '"' << c.text << '"';
    EXPECT_EQ(value.has_value(), c.error == NumberError::None) << '"' << c.text << '"';
  }
  EXPECT_EQ(ParseNumber("1e-50"), 0.0f);  // underflow rounds to zero, like any tiny value
}

TEST(NumberText, ReplayCommandNamesSeedAndClick) {
  EXPECT_EQ(ReplayCommand(45296.5f, 300.0f),
            "markvidd-render --seed 45296.5 --click-y 300 --png landscape.png");
}

TEST(Parallel, BandsCoverTheRangeOnceAtAnyThreadCount) {
  for (int threads : {1, 2, 3, 0}) {
    const ThreadLimit limit(threads);
    for (const int grain : {1, 7, 1000}) {
      std::vector<int> seen(100, 0);
      ParallelBands(3, 100, grain, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) ++seen[i];
      });
      for (int i = 0; i < 100; ++i) ASSERT_EQ(seen[i], i >= 3 ? 1 : 0) << threads << " " << i;
    }
  }
}

TEST(Parallel, ThreadLimitsNestAndEnd) {
  const int all = ParallelThreads();
  EXPECT_EQ(all, AvailableCores());
  {
    const ThreadLimit two(2);
    EXPECT_EQ(ParallelThreads(), std::min(2, all));
    {
      const ThreadLimit three(3);
      EXPECT_EQ(ParallelThreads(), std::min(2, all));  // the smaller limit wins
    }
    const ThreadLimit one(1);
    EXPECT_EQ(ParallelThreads(), 1);
  }
  EXPECT_EQ(ParallelThreads(), all);
}
