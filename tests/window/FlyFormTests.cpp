// Form1's fly view on the headless window: V between the views, the frames,
// the steering by pointer and arrows, the camera above the ground, a click
// while flying, the kept heights and the command of the frame on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Form1.h"
#include "HeadlessWindow.h"
#include "PngImages.h"
#include "RenderLandscape.h"
#include "ScratchFolder.h"

namespace {

constexpr float kSeed = 45296.5f;
constexpr float kClickY = 300;
// The frame committed with the view's tests, and its pose.
const CameraPose kReferencePose{200.5f, 350.25f, 520, 33, -4};
constexpr double kFrame = 1.0 / 60;

std::string Compare(const DecodedPng& expected, HDC actual, const std::string& name) {
  static ScratchFolder scratch("fly-form");
  const std::string mismatch = ComparePictures(expected, AsRgb(actual), scratch.Path(), name);
  if (!mismatch.empty()) scratch.Keep();
  return mismatch;
}

class FlyFormTest : public ::testing::Test {
 protected:
  void Build(float seed = kSeed, float y = kClickY) {
    window.SetTimeOfDay(seed);
    window.PostMouseDown(100, y);
    window.DoEvents();
    window.Transcript.clear();
  }
  void Press(Key key, int shift = 0) {
    window.PostKeyDown(key, shift);
    window.DoEvents();
  }
  HeadlessWindow window{kDrawingSide, kDrawingSide};
  Form1 form{window};
};

}  // namespace

TEST_F(FlyFormTest, VSwitchesBetweenTheViewsOnlyOnceThereIsAPicture) {
  // Each change of view tells the program (the page puts the command of what
  // is now on the screen into its address).
  std::vector<std::string> lines;
  form.Built = [&](float, float) { lines.push_back(form.ScreenCommand()); };
  form.ViewChanged = [&] { lines.push_back(form.ScreenCommand()); };
  form.Load();
  Press(Key::V);
  EXPECT_FALSE(form.FlyShown);  // nothing to fly over yet
  Build();
  Press(Key::V, kCtrlKey);
  EXPECT_FALSE(form.FlyShown);
  ASSERT_EQ(lines.size(), 1u);
  Press(Key::V);
  EXPECT_TRUE(form.FlyShown);
  EXPECT_TRUE(window.FramesEnabled());
  EXPECT_TRUE(window.TimerEnabled());  // the pointer still steers
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], ViewCommand(kSeed, kClickY, form.Fly.Pose()));
  Press(Key::V);
  EXPECT_FALSE(form.FlyShown);
  EXPECT_FALSE(window.FramesEnabled());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], lines[0]);
}

// The heights stay after the click, taken over from the build, and they
// are the render tool's heights.
TEST_F(FlyFormTest, TheHeightsOfThePictureAreKept) {
  form.Load();
  Build();
  EXPECT_TRUE(form.Heights.Empty());
  InterpolationState state;
  RandomSource random;
  MemoryPicture picture(kDrawingSide, kDrawingSide);
  const Grid heights = RenderLandscape(kDrawingSide, kDrawingSide, kSeed, kClickY, state, random,
                                       picture.Dc(), [](const std::string&) {});
  const Grid& kept = form.Fly.KeptHeights();
  ASSERT_EQ(kept.Columns(), heights.Columns());
  ASSERT_EQ(kept.Rows(), heights.Rows());
  for (int y = 0; y < kept.Rows(); ++y)
    for (int x = 0; x < kept.Columns(); ++x) ASSERT_EQ(kept(x, y), heights(x, y)) << x << "," << y;
}

// The window's frame of a pose is the view's reference frame, pixel for
// pixel, and Ctrl+C copies the command that renders it.
TEST_F(FlyFormTest, TheWindowsFrameIsTheReferenceFrameAndCtrlCGivesItsCommand) {
  form.Load();
  Build();
  Press(Key::V);
  form.Fly.SetPose(kReferencePose);
  window.Frame(0);  // pointer in the middle: the pose stays
  EXPECT_EQ(form.Fly.Pose(), kReferencePose);
  const DecodedPng reference = ReadPng(MARKVIDD_REFERENCE_FRAME);
  ASSERT_EQ(reference.width, kDrawingSide);
  EXPECT_EQ(Compare(reference, window.BackingDC(), "window-frame"), "");
  Press(Key::C, kCtrlKey);
  EXPECT_EQ(window.Clipboard,
            "markvidd-render --seed 45296.5 --click-y 300 --view view.png --camera "
            "200.5,350.25,520,33,-4");
  Press(Key::V);
  Press(Key::C, kCtrlKey);
  EXPECT_EQ(window.Clipboard, "markvidd-render --seed 45296.5 --click-y 300 --png landscape.png");
}

// Ticks of Timer1 in the fly view leave the top view where it was; back in
// the top view the next tick goes on from there.
TEST_F(FlyFormTest, TheTopViewKeepsItsOffsetsWhileFlying) {
  form.Load();
  Build();
  window.PostMouseMove(500, 100);
  window.DoEvents();
  window.Tick();
  window.Tick();
  const double offsetX = form.OffsetX;
  const double offsetY = form.OffsetY;
  Press(Key::V);
  for (int i = 0; i < 10; ++i) {
    window.Tick();
    window.Frame(kFrame);
  }
  EXPECT_EQ(form.OffsetX, offsetX);
  EXPECT_EQ(form.OffsetY, offsetY);
  Press(Key::V);
  window.Frame(kFrame);  // frames are off: nothing
  const int refreshes = window.Refreshes();
  window.Tick();
  EXPECT_EQ(window.Refreshes(), refreshes + 1);
  EXPECT_DOUBLE_EQ(form.OffsetX, offsetX - form.SpeedX);
  // The top view is on the screen again: its bottom-right copy at the offsets.
  EXPECT_EQ(GetPixel(window.BackingDC(), static_cast<int>(std::round(form.OffsetX)),
                     static_cast<int>(std::round(form.OffsetY))),
            GetPixel(form.BufferDC, 0, 0));
}

// The flight starts over the middle of the top view looking up the picture;
// the pointer above the middle flies forward, to the right turns right,
// in the middle stands still; the arrows steer the same way.
TEST_F(FlyFormTest, PointerAndArrowsSteerTheFlight) {
  form.Load();
  Build();
  window.PostMouseMove(286.5f, 286.5f);
  window.DoEvents();
  form.OffsetX = 100;
  form.OffsetY = 50;
  Press(Key::V);
  window.Frame(0);
  EXPECT_FLOAT_EQ(form.Fly.Pose().X, 186.5f);
  EXPECT_FLOAT_EQ(form.Fly.Pose().Y, 236.5f);
  EXPECT_EQ(form.Fly.Pose().Heading, 0);
  const DecodedPng still = AsRgb(window.BackingDC());
  window.Frame(kFrame);
  EXPECT_EQ(Compare(still, window.BackingDC(), "still"), "");

  window.PostMouseMove(286.5f, 86.5f);  // up: forward, toward row 0
  window.DoEvents();
  const CameraPose before = form.Fly.Pose();
  window.Frame(kFrame);
  EXPECT_LT(form.Fly.Pose().Y, before.Y);
  EXPECT_EQ(form.Fly.Pose().X, before.X);
  EXPECT_NE(Compare(still, window.BackingDC(), "moved"), "");

  window.PostMouseMove(486.5f, 286.5f);  // right: turns right, stays in place
  window.DoEvents();
  const CameraPose turning = form.Fly.Pose();
  window.Frame(kFrame);
  EXPECT_GT(form.Fly.Pose().Heading, turning.Heading);
  EXPECT_EQ(form.Fly.Pose().X, turning.X);
  EXPECT_EQ(form.Fly.Pose().Y, turning.Y);

  // Arrows: left twice and up once from the middle.
  window.PostMouseMove(286.5f, 286.5f);
  window.DoEvents();
  Press(Key::Left);
  Press(Key::Left);
  Press(Key::Up);
  EXPECT_DOUBLE_EQ(form.SpeedX, -2 * 32 * 0.05);
  EXPECT_DOUBLE_EQ(form.SpeedY, -32 * 0.05);
  const CameraPose arrowed = form.Fly.Pose();
  window.Frame(kFrame);
  EXPECT_NE(form.Fly.Pose().Heading, arrowed.Heading);
  for (int i = 0; i < 40; ++i) Press(Key::Right);  // held against the edge
  EXPECT_DOUBLE_EQ(form.SpeedX, 573 / 2.0 * 0.05);
}

// Flying fast over every part of the landscape, the camera never goes
// under the ground below it, and its altitude changes smoothly.
TEST_F(FlyFormTest, TheCameraStaysAboveTheGround) {
  form.Load();
  Build(45296.5f, 500);  // mostly land, high hills
  Press(Key::V);
  window.PostMouseMove(380, 0);  // fast forward, turning right
  window.DoEvents();
  window.Frame(0);
  double largestRise = 0;
  // About three landscape widths.
  for (int i = 0; i < 600; ++i) {
    const double altitude = form.Fly.Pose().Altitude;
    window.Frame(kFrame);
    const CameraPose pose = form.Fly.Pose();
    const Grid& heights = form.Fly.KeptHeights();
    const double below = heights(static_cast<int>(pose.X), static_cast<int>(pose.Y));
    ASSERT_GE(pose.Altitude, below + Flight::kLowestHeight - 0.01) << i;
    ASSERT_GE(pose.X, 0);
    ASSERT_LT(pose.X, 573);
    largestRise = std::max(largestRise, std::fabs(pose.Altitude - altitude));
  }
  // Eased: no frame moves the camera by more than a few dozen height units.
  EXPECT_LT(largestRise, 60);
}

// A click while flying builds a new landscape exactly as in the top view,
// with the same status texts, and the flight goes on over it.
TEST_F(FlyFormTest, AClickInTheFlyViewBuildsANewLandscape) {
  form.Load();
  Build();
  Press(Key::V);
  window.Frame(0);
  // Low down, so that the new landscape's ground is above the camera.
  form.Fly.SetPose({form.Fly.Pose().X, form.Fly.Pose().Y, -1020, 10, Flight::kPitch});
  const CameraPose pose = form.Fly.Pose();
  std::string line;
  form.Built = [&](float, float) { line = form.ScreenCommand(); };
  window.SetTimeOfDay(51234.75f);
  window.PostMouseDown(300, 402);
  window.DoEvents();
  ASSERT_GE(window.Transcript.size(), 2u);
  EXPECT_EQ(window.Transcript.front(), "Generar...");
  EXPECT_EQ(window.Transcript.back(), "99%");
  EXPECT_EQ(window.Transcript.size(), 37u);
  EXPECT_TRUE(form.FlyShown);
  EXPECT_TRUE(window.FramesEnabled());
  EXPECT_EQ(*form.PictureSeed, 51234.75f);
  EXPECT_EQ(form.Fly.Pose().X, pose.X);
  // The line printed for the new landscape renders its first frame, the
  // camera lifted above the new ground.
  window.Frame(0);
  EXPECT_GT(form.Fly.Pose().Altitude, -1020);
  EXPECT_EQ(line, ViewCommand(51234.75f, 402, form.Fly.Pose()));

  // The new picture is the render tool's, and the frame is drawn from it.
  MemoryPicture rendered(573, 573);
  InterpolationState state;
  RandomSource random;
  const Grid heights = RenderLandscape(573, 573, 51234.75f, 402, state, random, rendered.Dc(),
                                       [](const std::string&) {});
  for (int y = 0; y < 573; y += 3)
    for (int x = 0; x < 573; x += 3)
      ASSERT_EQ(GetPixel(form.BufferDC, x, y), rendered.At(x, y)) << x << ", " << y;
  window.Frame(kFrame);
  FlyView view;
  view.SetLandscape(heights, 402, PixelsOf(form.BufferDC));
  MemoryPicture expected(573, 573, window.BackingDC());
  view.Draw(form.Fly.Pose(), PixelsOf(expected.Dc()));
  EXPECT_EQ(Compare(AsRgb(expected.Dc()), window.BackingDC(), "after-click"), "");
}

// Standing still over a screen nobody else drew on, a frame draws nothing
// new; a notice, a move of the pointer and the top view's ticks each make
// the next frame draw again.
TEST_F(FlyFormTest, AStillCameraDrawsTheSameFrameOnlyOnce) {
  form.Load();
  Build();
  Press(Key::V);
  window.Frame(0);
  const int refreshes = window.Refreshes();
  const DecodedPng still = AsRgb(window.BackingDC());
  for (int i = 0; i < 5; ++i) window.Frame(kFrame);
  EXPECT_EQ(window.Refreshes(), refreshes);

  Press(Key::C, kCtrlKey);  // "Kopierad" for a while
  window.Frame(kFrame);
  EXPECT_EQ(window.Refreshes(), refreshes + 1);
  EXPECT_NE(Compare(still, window.BackingDC(), "with-notice"), "");
  for (int i = 0; i < kNoticeTicks; ++i) window.Tick();
  window.Frame(kFrame);  // the notice has gone: the frame without it
  EXPECT_EQ(Compare(still, window.BackingDC(), "notice-gone"), "");
  const int afterNotice = window.Refreshes();
  window.Frame(kFrame);
  EXPECT_EQ(window.Refreshes(), afterNotice);

  window.PostMouseMove(286.5f, 100);
  window.DoEvents();
  window.Frame(kFrame);
  EXPECT_EQ(window.Refreshes(), afterNotice + 1);
}
