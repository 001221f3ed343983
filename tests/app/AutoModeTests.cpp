// Tests of the self-running mode on the headless window: the clock of
// landscapes, the quiet build against a click's, the wander and the sea
// levels.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "AutoMode.h"
#include "Form1.h"
#include "HeadlessWindow.h"
#include "NumberText.h"

namespace {

constexpr int kSeconds = 2;
constexpr int kTicksPerLandscape = kSeconds * 1000 / Window::kTimerInterval;

struct AutoModeTest : ::testing::Test {
  HeadlessWindow window{kDrawingSide, kDrawingSide};
  Form1 form{window};
  std::vector<std::pair<float, float>> built;

  AutoModeTest() {
    form.Built = [this](float seed, float ClickY) { built.emplace_back(seed, ClickY); };
    form.Load();
  }
};

// The pixels of a context's picture.
std::vector<PackedColor> PictureOf(HDC dc) {
  std::vector<PackedColor> pixels;
  for (int y = 0; y < kDrawingSide; ++y)
    for (int x = 0; x < kDrawingSide; ++x) pixels.push_back(GetPixel(dc, x, y));
  return pixels;
}

}  // namespace

// The first landscape is built as a click builds it; then every two seconds
// of ticks the next one takes its place without a status text, each with
// its line, and it is the picture a click with the same seed and height
// makes, bit for bit.
TEST_F(AutoModeTest, ANewLandscapeEverySecondsWithoutStatusTexts) {
  AutoMode autoMode(form, kSeconds, 7);
  window.SetTimeOfDay(100.5f);
  autoMode.Start();
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].first, 100.5f);
  EXPECT_EQ(window.Transcript.back(), "99%");  // through the status texts
  const std::size_t printed = window.Transcript.size();

  for (int landscape = 1; landscape <= 2; ++landscape) {
    window.SetTimeOfDay(200.25f + landscape);
    for (int tick = 1; tick < kTicksPerLandscape; ++tick) window.Tick();
    EXPECT_EQ(built.size(), static_cast<std::size_t>(landscape)) << "too early";
    window.Tick();
    ASSERT_EQ(built.size(), static_cast<std::size_t>(landscape + 1));
    EXPECT_EQ(built.back().first, 200.25f + landscape);
    EXPECT_EQ(form.PictureSeed, built.back().first);
    EXPECT_EQ(form.PictureClickY, built.back().second);
    EXPECT_EQ(form.Mode, Form1::State::Scrolling);
  }
  EXPECT_EQ(window.Transcript.size(), printed) << "a status text was shown";

  // The same landscape through a click, in a form of its own.
  HeadlessWindow other(kDrawingSide, kDrawingSide);
  Form1 clicked(other);
  clicked.Load();
  clicked.BuildLandscape(built.back().first, built.back().second);
  EXPECT_TRUE(PictureOf(form.BufferDC) == PictureOf(clicked.BufferDC))
      << "the quiet build differs from a click's";
}

// A click builds at once, as always, and gets its full time; pointer moves
// steer nothing; keys still work.
TEST_F(AutoModeTest, ClicksAndKeysWorkAndPointerMovesDoNotSteer) {
  AutoMode autoMode(form, kSeconds, 7);
  autoMode.Start();
  for (int tick = 0; tick < kTicksPerLandscape / 2; ++tick) window.Tick();
  window.SetTimeOfDay(300.5f);
  window.PostMouseDown(10, 500);
  window.DoEvents();
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[1], std::make_pair(300.5f, 500.0f));
  for (int tick = 1; tick < kTicksPerLandscape; ++tick) window.Tick();
  EXPECT_EQ(built.size(), 2u) << "the click's landscape did not get its time";
  window.Tick();
  EXPECT_EQ(built.size(), 3u);

  window.PostMouseMove(0, 0);
  window.Tick();
  const AutoMode::Velocity wander = autoMode.Wander(autoMode.Ticks());
  EXPECT_EQ(form.SpeedX, wander.X);
  EXPECT_EQ(form.SpeedY, wander.Y);

  window.PostKeyDown(Key::C, kCtrlKey);
  window.DoEvents();
  EXPECT_EQ(window.Clipboard, ReplayCommand(built.back().first, built.back().second));
}

// The wander is slow and smooth: its speed stays in range, changes little
// from tick to tick, and over a few minutes it heads every way.
TEST_F(AutoModeTest, TheWanderIsSlowSmoothAndGoesEverywhere) {
  for (std::uint32_t seed : {1u, 2u, 99u}) {
    AutoMode autoMode(form, kSeconds, seed);
    bool quadrants[4] = {};
    AutoMode::Velocity previous = autoMode.Wander(0);
    for (long long tick = 1; tick < 20 * 60 * 5; ++tick) {
      const AutoMode::Velocity v = autoMode.Wander(tick);
      const double speed = std::hypot(v.X, v.Y);
      ASSERT_GE(speed, AutoMode::kSlowest - 1e-9) << seed << " " << tick;
      ASSERT_LE(speed, AutoMode::kFastest + 1e-9) << seed << " " << tick;
      ASSERT_LT(std::hypot(v.X - previous.X, v.Y - previous.Y), 0.1) << seed << " " << tick;
      quadrants[(v.X >= 0) + 2 * (v.Y >= 0)] = true;
      previous = v;
    }
    for (bool seen : quadrants) EXPECT_TRUE(seen) << seed;
  }
}

// Sea levels from the pleasant range, whole click heights, spread over it.
TEST_F(AutoModeTest, SeaLevelsComeFromThePleasantRange) {
  AutoMode autoMode(form, kSeconds, 3);
  double lowest = 1e9;
  double highest = -1e9;
  for (int i = 0; i < 2000; ++i) {
    const float ClickY = autoMode.NextClickY();
    ASSERT_EQ(ClickY, std::floor(ClickY));
    const double seaLevel = kDrawingSide / 2.0 - ClickY;
    ASSERT_GE(seaLevel, AutoMode::kLowestSeaLevel);
    ASSERT_LE(seaLevel, AutoMode::kHighestSeaLevel);
    lowest = std::min(lowest, seaLevel);
    highest = std::max(highest, seaLevel);
  }
  EXPECT_LT(lowest, AutoMode::kLowestSeaLevel + 10);
  EXPECT_GT(highest, AutoMode::kHighestSeaLevel - 10);
}

// With the fly view the mode flies on over each new landscape: the quiet
// build hands the flight the new heights (those a click keeps), the frames
// go on, and the wander flies forward with a gentle turn.
TEST_F(AutoModeTest, FliesOverEachNewLandscape) {
  AutoMode autoMode(form, kSeconds, 5);
  autoMode.Start(true);
  ASSERT_TRUE(form.FlyShown);
  ASSERT_TRUE(window.FramesEnabled());
  window.Frame(0.05);
  const CameraPose before = form.Fly.Pose();
  window.SetTimeOfDay(400.75f);
  for (int tick = 0; tick < kTicksPerLandscape; ++tick) {
    window.Tick();
    window.Frame(0.05);
  }
  ASSERT_EQ(built.size(), 2u);
  EXPECT_TRUE(window.FramesEnabled());
  EXPECT_TRUE(form.Fly.Ready());
  EXPECT_LT(form.SpeedY, 0);
  EXPECT_LE(std::fabs(form.SpeedX), AutoMode::kFlyTurn);
  EXPECT_NE(form.Fly.Pose(), before);  // it flew

  HeadlessWindow other(kDrawingSide, kDrawingSide);
  Form1 clicked(other);
  clicked.Load();
  clicked.BuildLandscape(built.back().first, built.back().second);
  const Grid& flown = form.Fly.KeptHeights();
  const Grid& expected = clicked.Fly.KeptHeights();
  bool same = true;
  for (int y = 0; y < kDrawingSide && same; ++y)
    for (int x = 0; x < kDrawingSide && same; ++x) same = flown(x, y) == expected(x, y);
  EXPECT_TRUE(same) << "the flight was not given the new landscape's heights";
}
