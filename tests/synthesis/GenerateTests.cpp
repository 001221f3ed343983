// Tests of Generate: its draws, cells, status texts, range, seams, the
// rejection of small areas, and bit-for-bit agreement with the plain
// definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Generate.h"
#include "LatticeDraws.h"
#include "OctaveFill.h"
#include "OctaveLattice.h"
#include "Parallel.h"

namespace {

constexpr int kSide = 573;  // the window's drawing area

bool SameBits(const Grid& a, const Grid& b) {
  return a.Columns() == b.Columns() && a.Rows() == b.Rows() &&
         (a.Empty() ||
          std::memcmp(a.Data(), b.Data(), sizeof(double) * a.Columns() * a.Rows()) == 0);
}

const char* FillPathName(FillPath path) {
  switch (path) {
    case FillPath::Avx512:
      return "AVX-512";
    case FillPath::Avx2:
      return "AVX2";
    case FillPath::Portable:
      break;
  }
  return "portable";
}

Grid Landscape(int columns, int rows, float seconds) {
  Grid heights(columns, rows);
  InterpolationState state;
  RandomSource random;
  Generate(heights, state, random, seconds, [](const std::string&) {});
  return heights;
}

// One 573 x 573 run shared by the tests that only look at it.
class GenerateRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new Run;
    run_->heights = Grid(kSide, kSide);
    Generate(run_->heights, run_->state, run_->random, 12345.5f, [](const std::string& text) {
      run_->texts.emplace_back(text, run_->random.Draws());
    });
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  struct Run {
    Grid heights;
    InterpolationState state;
    RandomSource random;
    std::vector<std::pair<std::string, unsigned long long>> texts;  // with draws so far
  };
  static Run* run_;
};
GenerateRun::Run* GenerateRun::run_ = nullptr;

}  // namespace

// One draw per lattice point, (freq + 1)^2 an octave, all after "Generar...".
TEST_F(GenerateRun, DrawsOncePerLatticePoint) {
  unsigned long long draws = 0;
  for (int oct = 0; oct < kOctaves; ++oct) draws += ((4ULL << oct) + 1) * ((4ULL << oct) + 1);
  EXPECT_EQ(draws, 351568u);
  ASSERT_EQ(run_->texts.size(), 1u + kOctaves);
  EXPECT_EQ(run_->texts.front().second, 0u);
  EXPECT_EQ(run_->random.Draws(), draws);
  RandomSource after;
  after.Reseed(12345.5f);
  for (unsigned long long k = 0; k < draws; ++k) after.Next();
  RandomSource copy = run_->random;
  EXPECT_EQ(copy.Next(), after.Next()) << "the draws that follow continue the sequence";
}

TEST_F(GenerateRun, GivesTheSameLandscapeForTheSameSeedEverywhere) {
  std::uint64_t hash = 0xcbf29ce484222325;
  const double* values = run_->heights.Data();
  for (int k = 0; k < kSide * kSide; ++k) {
    const auto bits = std::bit_cast<std::uint64_t>(values[k]);
    for (int b = 0; b < 8; ++b) {
      hash ^= (bits >> (8 * b)) & 0xff;
      hash *= 0x100000001b3;
    }
  }
  EXPECT_EQ(hash, 0xa1f075c4677f3667u) << std::hex << hash;
}

// A row drawn at once gives the values, copies and products of the draws
// one by one, on every lane path, for counts around the lanes' widths (the
// tails go one by one), and leaves the source where those draws would.
TEST(LatticeDraws, GiveTheDrawsOneByOne) {
  const double scale = 0x1p-20, offset = 8;
  const double first = 0.3017578125, second = 0.698211669921875;
  for (const FillLanes lanes : DistinctFillLanes()) {
    const ChosenFillLanes chosen(lanes);
    for (const std::size_t count : {0, 1, 3, 4, 7, 8, 15, 16, 17, 33, 513}) {
      for (const bool withSecond : {false, true}) {
        RandomSource one, many;
        one.Reseed(917.75f);
        many.Reseed(917.75f);
        std::vector<double> values(count), copies(count), firsts(count), seconds(count, -1);
        DrawLatticeRow(many, count, scale, offset,
                       {values.data(), copies.data(), first, firsts.data(), second,
                        withSecond ? seconds.data() : nullptr});
        for (std::size_t n = 0; n < count; ++n) {
          const double value = static_cast<double>(one.NextBitsUncounted()) * scale - offset;
          SCOPED_TRACE("lanes " + std::to_string(static_cast<int>(lanes)) + ", count " +
                       std::to_string(count) + ", draw " + std::to_string(n));
          ASSERT_EQ(values[n], value);
          ASSERT_EQ(copies[n], value);
          ASSERT_EQ(firsts[n], value * first);
          ASSERT_EQ(seconds[n], withSecond ? value * second : -1);
        }
        EXPECT_EQ(many.NextBitsUncounted(), one.NextBitsUncounted()) << count;
        EXPECT_EQ(many.Draws(), 0u);
      }
    }
  }
}

TEST(OctaveLattice, PlacesTheSecondOctaveAtRoundedPositions) {
  InterpolationState state;
  PrepareCosTable(state);
  const OctaveLattice lattice(state, 1, kSide, kSide, 2);
  const std::vector<int> expected = {0, 72, 143, 214, 286, 358, 429, 500, 572};
  for (const LatticeAxis* axis : {&lattice.Across(), &lattice.Down()}) {
    std::vector<int> indices;
    for (std::size_t i = 0; i < axis->Points(); ++i) indices.push_back(axis->Index(i));
    EXPECT_EQ(indices, expected);
  }
}

namespace {

// Every kept corner of bands first ... last (all of them by default), in order.
std::vector<double> AllCorners(const OctaveLattice& lattice, std::size_t first = 1,
                               std::size_t last = 0) {
  std::vector<double> values;
  const std::size_t cells = lattice.Across().Sides();
  if (last == 0) last = lattice.Down().Sides();
  for (std::size_t j = first; j <= last; ++j) {
    for (const int r : {0, lattice.Down().LowCornerAt(j) + 1}) {
      const OctaveLattice::Corners corners = lattice.CornersOf(j, r);
      for (const double* side :
           {corners.topLeft, corners.topRight, corners.bottomLeft, corners.bottomRight}) {
        values.insert(values.end(), side, side + cells);
      }
    }
  }
  return values;
}

}  // namespace

// The pass gives the same corners whichever way its bands go: one at a
// time, side by side in runs of any width and distance, or in groups of any
// size and chunk on several threads, the groups handed out in order.
TEST(OctaveLattice, GivesTheSameCornersWithEverySchedule) {
  InterpolationState state;
  PrepareCosTable(state);
  RandomSource random;
  random.Reseed(4242.5f);
  const OctaveLattice::Interleave interleaves[] = {{1, 2}, {2, 8}, {3, 2}, {8, 5}};
  const OctaveLattice::GroupShape shapes[] = {{1, 1}, {3, 5}, {4, 32}, {8, 7}, {2, 1000}};
  for (const auto& [columns, rows] : {std::pair{kSide, kSide}, std::pair{700, 541}}) {
    for (const int oct : {0, 3, 7}) {
      OctaveLattice one(state, oct, columns, rows, rows);
      one.Start(random);
      one.PlaceThrough(one.Down().Sides(), {1, 2});
      const std::vector<double> expected = AllCorners(one);
      const std::string where = std::to_string(columns) + " x " + std::to_string(rows) +
                                ", octave " + std::to_string(oct);
      // The one-thread pass, with each band's draws made ahead of its cells
      // and with each cell drawing its own (the benchmarks' yardstick).
      for (const bool drawsInChain : {false, true}) {
        OctaveLattice lattice(state, oct, columns, rows, rows);
        lattice.DrawInChain(drawsInChain);
        lattice.Start(random);
        // In slabs of 5 bands, as a slab schedule asks for them.
        for (std::size_t band = 5; band < lattice.Down().Sides() + 5; band += 5) {
          lattice.PlaceThrough(band);
        }
        EXPECT_EQ(AllCorners(lattice), expected)
            << where << ", two bands side by side" << (drawsInChain ? ", draws in the chain" : "");
      }
      for (const auto interleave : interleaves) {
        OctaveLattice lattice(state, oct, columns, rows, rows);
        lattice.Start(random);
        for (std::size_t band = 5; band < lattice.Down().Sides() + 5; band += 5) {
          lattice.PlaceThrough(band, interleave);
        }
        EXPECT_EQ(AllCorners(lattice), expected)
            << where << ", " << interleave.bands << " bands " << interleave.skew << " apart";
      }
      for (const auto shape : shapes) {
        for (const int threads : {1, 2, 3, 0}) {
          const ThreadLimit limit(threads);
          OctaveLattice lattice(state, oct, columns, rows, rows);
          lattice.Start(random);
          std::atomic<std::size_t> next{0};
          ParallelEach(0, ParallelThreads(), [&](int) {
            for (std::size_t g; (g = next.fetch_add(1)) < lattice.Groups(shape);) {
              lattice.RunGroup(g, shape);
            }
          });
          EXPECT_EQ(AllCorners(lattice), expected)
              << where << ", groups of " << shape.bands << " in chunks of " << shape.chunk
              << " on " << threads << " threads";
        }
      }
      // Groups taking turns in the places of a few: each group's corners
      // are read between its return and its release, on its thread. Their
      // corners go into the kept places, into a room of each thread's own
      // (CornersByThread), or, where that room is too small for a group,
      // into the kept places again. Each lattice runs the pass twice.
      for (const auto& [shape, places] :
           {std::pair{OctaveLattice::GroupShape{4, 32}, 2},
            std::pair{OctaveLattice::GroupShape{3, 5}, 3}}) {
        for (const int room : {0, shape.bands, 2}) {
          for (const int threads : {1, 3, 0}) {
            const ThreadLimit limit(threads);
            OctaveLattice lattice(state, oct, columns, rows, shape.bands * places);
            if (room > 0) lattice.CornersByThread(room);
            for (int pass = 1; pass <= 2; ++pass) {
              lattice.Start(random);
              const std::size_t groups = lattice.Groups(shape);
              std::vector<std::vector<double>> corners(groups);
              std::atomic<std::size_t> next{0};
              ParallelEach(0, ParallelThreads(), [&](int) {
                for (std::size_t g; (g = next.fetch_add(1)) < groups;) {
                  lattice.RunGroup(g, shape);
                  const std::size_t bands = static_cast<std::size_t>(shape.bands);
                  corners[g] = AllCorners(lattice, g * bands + 1,
                                          std::min((g + 1) * bands, lattice.Down().Sides()));
                  lattice.Release(g);
                }
              });
              std::vector<double> all;
              for (const auto& group : corners) all.insert(all.end(), group.begin(), group.end());
              EXPECT_EQ(all, expected)
                  << where << ", groups of " << shape.bands << " in " << places
                  << " places, a room of " << room << " bands a thread, on " << threads
                  << " threads, pass " << pass;
            }
          }
        }
      }
    }
  }
}

TEST_F(GenerateRun, ReportsItsProgressInOrder) {
  std::vector<std::string> texts;
  for (const auto& text : run_->texts) texts.push_back(text.first);
  EXPECT_EQ(texts, (std::vector<std::string>{"Generar...", "6%", "13%", "19%", "25%", "31%",
                                             "38%", "44%", "50%"}));
}

TEST_F(GenerateRun, KeepsEveryHeightWithinTheSumOfTheAmplitudes) {
  const Grid& h = run_->heights;
  double lowest = 0;
  double highest = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      ASSERT_TRUE(h(x, y) >= -1020 && h(x, y) <= 1020) << x << ", " << y << ": " << h(x, y);
      lowest = std::min(lowest, h(x, y));
      highest = std::max(highest, h(x, y));
    }
  }
  EXPECT_LT(lowest, -100);  // a real landscape, not a flat one
  EXPECT_GT(highest, 100);
}

// The last row and column nearly repeat the first ones, much more closely
// than neighbouring cells resemble each other.
TEST(Generate, NearlyJoinsAtItsEdges) {
  for (float seconds : {0.0f, 4321.25f, 50000.0f, 86399.5f}) {
    const Grid h = Landscape(kSide, kSide, seconds);
    const int last = kSide - 1;
    double rowSum = 0, rowMax = 0, columnSum = 0, columnMax = 0, neighbourSum = 0;
    for (int k = 0; k < kSide; ++k) {
      const double rowGap = std::fabs(h(k, last) - h(k, 0));
      const double columnGap = std::fabs(h(last, k) - h(0, k));
      rowSum += rowGap;
      rowMax = std::max(rowMax, rowGap);
      columnSum += columnGap;
      columnMax = std::max(columnMax, columnGap);
    }
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x + 1 < kSide; ++x) neighbourSum += std::fabs(h(x + 1, y) - h(x, y));
    }
    const double neighbourMean = neighbourSum / (static_cast<double>(kSide - 1) * kSide);
    EXPECT_LT(rowSum / kSide, 1.5) << seconds;
    EXPECT_LE(rowMax, 10) << seconds;
    EXPECT_LT(columnSum / kSide, 0.5) << seconds;
    EXPECT_LE(columnMax, 4) << seconds;
    EXPECT_GT(rowSum, 0) << seconds;  // close, not equal
    EXPECT_GT(columnSum, 0) << seconds;
    EXPECT_GT(neighbourMean, 4.5) << seconds;  // about 6
    EXPECT_LT(neighbourMean, 8) << seconds;
  }
}

// The work is shared out in one of three ways, by the number of threads and
// the size of the area, in slabs whose size depends on both: every count
// gives the same bits, and the same texts. (1100 x 1030 is a small area;
// 1500 x 1200 a large one.)
TEST(Generate, GivesTheSameLandscapeWithAnyNumberOfThreads) {
  for (const auto& [columns, rows, octaves] :
       {std::tuple{kSide, kSide, 8}, std::tuple{1100, 1030, 9}, std::tuple{1500, 1200, 8}}) {
    Grid all(columns, rows);
    std::vector<std::string> allTexts;
    {
      InterpolationState state;
      RandomSource random;
      Generate(
          all, state, random, 5432.5f, [&](const std::string& text) { allTexts.push_back(text); },
          octaves);
    }
    for (const int threads : {1, 2, 3}) {
      const ThreadLimit limit(threads);
      Grid heights(columns, rows);
      InterpolationState state;
      RandomSource random;
      std::vector<std::string> texts;
      Generate(
          heights, state, random, 5432.5f, [&](const std::string& text) { texts.push_back(text); },
          octaves);
      EXPECT_TRUE(SameBits(heights, all)) << columns << " x " << rows << ", " << threads;
      EXPECT_EQ(texts, allTexts) << threads;
    }
  }
}

// On four threads or more the window's area goes in groups on all threads,
// where which thread starts the passes, which octave's groups go first and
// which task adds the finest octave depend on when the threads come: calls
// one after another with the same rooms, each against the plain definition,
// meet many of those orders.
TEST(Generate, GivesThePlainBitsCallAfterCallInGroups) {
  const auto quiet = [](const std::string&) {};
  std::vector<Grid> plain;
  for (int call = 0; call < 6; ++call) {
    Grid heights(kSide, kSide);
    InterpolationState state;
    RandomSource random;
    PlainGenerate(heights, state, random, 100.5f + call, quiet);
    plain.push_back(std::move(heights));
  }
  for (const int threads : {4, 0}) {
    const ThreadLimit limit(threads);
    InterpolationState state;
    GenerateRooms rooms;
    RandomSource random;
    for (int round = 0; round < 5; ++round) {
      for (int call = 0; call < 6; ++call) {
        Grid heights(kSide, kSide);
        Generate(heights, state, rooms, random, 100.5f + call, quiet);
        EXPECT_TRUE(SameBits(heights, plain[call]))
            << threads << " threads, round " << round << ", call " << call;
      }
    }
  }
}

// Generate's rooms keep the corners' memory from call to call: a call after
// others of other sizes, octave counts and thread counts gives
// the bits of a call with a fresh state.
TEST(Generate, KeepsNothingFromTheCallsBefore) {
  const struct {
    int columns, rows, octaves, threads;
  } calls[] = {{1100, 1030, 9, 0}, {kSide, kSide, 8, 0}, {kSide, kSide, 8, 1},
               // After the same area and octaves on one thread, each of these
               // takes another schedule, with rooms of its own.
               {kSide, kSide, 8, 0}, {700, 541, 8, 2},   {kSide, kSide, 7, 0},
               {1030, 1025, 9, 1},   {1030, 1025, 9, 0}};
  InterpolationState kept;
  GenerateRooms keptRooms;
  RandomSource keptRandom;
  const auto quiet = [](const std::string&) {};
  for (const auto& call : calls) {
    const ThreadLimit limit(call.threads);
    Grid again(call.columns, call.rows);
    Generate(again, kept, keptRooms, keptRandom, 777.5f, quiet, call.octaves);
    Grid fresh(call.columns, call.rows);
    InterpolationState state;
    RandomSource random;
    Generate(fresh, state, random, 777.5f, quiet, call.octaves);
    EXPECT_TRUE(SameBits(again, fresh))
        << call.columns << " x " << call.rows << ", " << call.octaves << " octaves, "
        << call.threads << " threads";
  }
}

TEST(Generate, AddsASecondLandscapeOnTopOfTheFirst) {
  const Grid first = Landscape(kSide, kSide, 100.0f);
  const Grid second = Landscape(kSide, kSide, 200.0f);
  Grid both(kSide, kSide);
  InterpolationState state;
  RandomSource random;
  const auto quiet = [](const std::string&) {};
  Generate(both, state, random, 100.0f, quiet);
  Generate(both, state, random, 200.0f, quiet);
  double largestGap = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      largestGap = std::max(largestGap, std::fabs(both(x, y) - (first(x, y) + second(x, y))));
    }
  }
  EXPECT_LT(largestGap, 1e-9);
  EXPECT_FALSE(SameBits(both, second));
}

// A drawing area below 513 pixels would give cells narrower than a pixel and
// cosine table indices out of range; it is refused before anything happens.
TEST(Generate, RefusesAreasSmallerThanTheMinimum) {
  const struct {
    int columns, rows, octaves;
    const char* size;
    const char* minimum;
  } areas[] = {{512, 573, 8, "512 x 573", "513"}, {573, 512, 8, "573 x 512", "513"},
               {400, 400, 8, "400 x 400", "513"}, {1, 1000, 8, "1 x 1000", "513"},
               {0, 0, 8, "0 x 0", "513"},         {4, 5, 1, "4 x 5", "5"},
               {1025, 1024, 9, "1025 x 1024", "1025"},
               {600, 600, 0, "octave count 0", "1 ... 13"},
               {600, 600, 14, "octave count 14", "1 ... 13"},
               {600, 600, 12, "600 x 600", "8193"}};
  for (const auto& area : areas) {
    Grid heights(area.columns, area.rows);
    InterpolationState state;
    RandomSource random;
    random.Reseed(7.0f);
    random.Next();
    RandomSource untouched = random;
    std::vector<std::string> texts;
    try {
      Generate(
          heights, state, random, 1.0f, [&](const std::string& text) { texts.push_back(text); },
          area.octaves);
      ADD_FAILURE() << area.size << " was accepted";
    } catch (const std::invalid_argument& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(area.size), std::string::npos) << message;
      EXPECT_NE(message.find(area.minimum), std::string::npos) << message;
    }
    EXPECT_TRUE(texts.empty()) << area.size;
    EXPECT_FALSE(state.CosReady) << area.size;
    EXPECT_EQ(random.Draws(), untouched.Draws()) << area.size;
    EXPECT_EQ(random.Next(), untouched.Next()) << area.size;  // not reseeded
    EXPECT_TRUE(SameBits(heights, Grid(area.columns, area.rows))) << area.size;
  }
}

// A landscape's size and octave count.
struct Shape {
  int columns;
  int rows;
  int octaves;
};

class GenerateAgainstPlain : public testing::TestWithParam<Shape> {};

// Two landscapes on top of each other, so that the sums into a grid that is
// not zero are compared too: on all threads with each of the fill's lanes
// that this processor has (AVX-512, AVX2, portable), and on 1, 2, 3 and 4
// threads with the widest, where the lattice passes and the fill are shared
// out in other ways.
TEST_P(GenerateAgainstPlain, IsBitForBitTheSame) {
  const auto [columns, rows, octaves] = GetParam();
  Grid plain(columns, rows);
  InterpolationState plainState;
  RandomSource plainRandom;
  std::vector<std::string> plainTexts;
  for (float seconds : {33333.25f, 61.0f}) {
    PlainGenerate(
        plain, plainState, plainRandom, seconds,
        [&](const std::string& text) { plainTexts.push_back(text); }, octaves);
  }
  struct Way {
    FillLanes lanes;
    int threads;  // 0: all
  };
  std::vector<Way> ways;
  for (const FillLanes lanes : DistinctFillLanes()) ways.push_back({lanes, 0});
  for (int threads = 1; threads <= 4; ++threads) ways.push_back({FillLanes::Widest, threads});
  for (const auto& way : ways) {
    const ChosenFillLanes chosen(way.lanes);
    const ThreadLimit limit(way.threads);
    Grid fast(columns, rows);
    InterpolationState state;
    GenerateRooms rooms;
    RandomSource fastRandom;
    std::vector<std::string> fastTexts;
    for (float seconds : {33333.25f, 61.0f}) {
      Generate(
          fast, state, rooms, fastRandom, seconds,
          [&](const std::string& text) { fastTexts.push_back(text); }, octaves);
    }
    const std::string name = std::string(FillPathName(FillPathRunning())) + " lanes, " +
                             std::to_string(way.threads) + " threads";
    EXPECT_TRUE(SameBits(fast, plain)) << name;
    EXPECT_EQ(fastTexts, plainTexts) << name;
    EXPECT_EQ(fastRandom.Draws(), plainRandom.Draws()) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GenerateAgainstPlain,
                         testing::Values(Shape{513, 513, 8}, Shape{573, 573, 8},
                                         Shape{1024, 1024, 8}, Shape{700, 541, 8},
                                         Shape{541, 700, 8}, Shape{5, 7, 1}, Shape{40, 33, 4},
                                         Shape{33, 97, 4}, Shape{160, 67, 5},
                                         Shape{1030, 1025, 9}),
                         [](const auto& info) {
                           return std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows) + "_" +
                                  std::to_string(info.param.octaves) + "octaves";
                         });
