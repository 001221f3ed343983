// Tests of Form1 on the headless window: startup, status texts, the click
// that builds a landscape, and the scrolling view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Form1.h"
#include "HeadlessWindow.h"
#include "Ink.h"
#include "RenderLandscape.h"

namespace {

const std::vector<std::string> kBuildTexts = {
    "Generar...", "6%",  "13%", "19%", "25%", "31%", "38%", "44%", "50%", "52%",
    "53%",        "55%", "57%", "59%", "60%", "62%", "64%", "66%", "67%", "69%",
    "71%",        "73%", "74%", "76%", "78%", "80%", "81%", "83%", "85%", "87%",
    "88%",        "90%", "92%", "94%", "95%", "97%", "99%",
};

class Form1Test : public ::testing::Test {
 protected:
  HeadlessWindow window{kDrawingSide, kDrawingSide};
  Form1 form{window};
};

}  // namespace

TEST_F(Form1Test, LoadShowsTheInvitationCenteredAndTheHintBottomLeft) {
  form.Load();
  EXPECT_TRUE(window.Shown());
  EXPECT_GE(window.Pumps(), 2);  // once after showing, once at the end of the invitation
  ASSERT_NE(form.BufferDC, 0u);
  const PixelView buffer = PixelsOf(form.BufferDC);
  EXPECT_EQ(buffer.width, 573);
  EXPECT_EQ(buffer.height, 573);
  EXPECT_EQ(buffer.layout, PixelsOf(window.BackingDC()).layout);  // compatible with the window
  EXPECT_EQ(window.Transcript,
            (std::vector<std::string>{"Klicka för att", "börja!", kHint}));
  EXPECT_FALSE(window.TimerEnabled());
  EXPECT_EQ(window.FontSize, 12);

  // Each line of the invitation centered on its own, the pair centered as a block.
  window.FontSize = 48;
  const double lineHeight = window.TextHeight("x");
  const double top = 573 / 2.0 - lineHeight;
  for (int line = 0; line < 2; ++line) {
    const Box ink = InkOf(window.BackingDC(), static_cast<int>(top + line * lineHeight),
                          static_cast<int>(top + (line + 1) * lineHeight));
    ASSERT_FALSE(ink.Empty()) << line;
    EXPECT_NEAR(ink.CenterX(), 286.5, 2.0) << line;
  }
  const Box invitation = InkOf(window.BackingDC(), 0, 500);
  EXPECT_NEAR(invitation.CenterY(), 286.5, lineHeight / 2);

  // The hint in the bottom rows at the left.
  window.FontSize = 12;
  const int hintTop = static_cast<int>(573 - window.TextHeight(kHint));
  const Box hint = InkOf(window.BackingDC(), hintTop, 573);
  ASSERT_FALSE(hint.Empty());
  EXPECT_LE(hint.left, 3);
  EXPECT_GE(hint.top, hintTop);
  EXPECT_GT(hint.right, 200);
  EXPECT_TRUE(InkOf(window.BackingDC(), static_cast<int>(top + 2 * lineHeight), hintTop).Empty());
}

TEST_F(Form1Test, PutTextClearsCentersAndRestoresTheBigFont) {
  form.Load();
  window.Transcript.clear();
  form.PutText("Generar...");
  EXPECT_EQ(window.FontSize, 48);
  EXPECT_EQ(window.ForeColor, kRed);
  EXPECT_EQ(window.Transcript, std::vector<std::string>{"Generar..."});
  const Box one = InkOf(window.BackingDC());
  EXPECT_NEAR(one.CenterX(), 286.5, 2.0);
  EXPECT_NEAR(one.CenterY(), 286.5, 8.0);
  EXPECT_LT(one.bottom, 400);  // the hint was wiped

  // A trailing CR LF adds an empty line: the block is one line taller, so
  // the visible line moves up by half a line.
  form.PutText("Generar...\r\n");
  const Box two = InkOf(window.BackingDC());
  const double lineHeight = window.TextHeight("x");
  EXPECT_NEAR(one.top - two.top, lineHeight / 2, 1.0);
  EXPECT_EQ(one.left, two.left);
}

TEST_F(Form1Test, PutTextLetsPendingEventsRun) {
  form.Load();
  int pumps = window.Pumps();
  form.PutText("50%");
  EXPECT_EQ(window.Pumps(), pumps + 1);
}

namespace {

// A color that tells which pixel of the picture it is.
PackedColor CoordinateColor(int x, int y) {
  return RGB(x & 0xFF, (x >> 8) | ((y >> 8) << 4), y & 0xFF);
}

void FillBufferWithCoordinates(Form1& form) {
  for (int y = 0; y < 573; ++y)
    for (int x = 0; x < 573; ++x) SetPixel(form.BufferDC, x, y, CoordinateColor(x, y));
}

// Resident memory of this process in bytes.
long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

}  // namespace

TEST_F(Form1Test, AClickBuildsThePictureAndStartsTheScrolling) {
  form.Load();
  window.Transcript.clear();
  window.SetTimeOfDay(45296.25f);
  window.PostMouseDown(100, 400, 2);  // any button
  window.DoEvents();
  EXPECT_EQ(window.Transcript, kBuildTexts);
  EXPECT_TRUE(window.TimerEnabled());
  EXPECT_EQ(form.Mode, Form1::State::Scrolling);
  EXPECT_TRUE(form.Heights.Empty());  // no grid memory held after the click
  EXPECT_TRUE(form.Slopes.Empty());

  // The picture is a landscape: many distinct colours.
  std::vector<PackedColor> colors;
  for (int y = 0; y < 573; y += 7)
    for (int x = 0; x < 573; x += 7) colors.push_back(GetPixel(form.BufferDC, x, y));
  std::sort(colors.begin(), colors.end());
  EXPECT_GT(std::unique(colors.begin(), colors.end()) - colors.begin(), 200);

  // Nothing is shown until the first tick covers the last status text.
  window.Tick();
  EXPECT_EQ(window.Refreshes(), 1);
  for (int y = 0; y < 573; y += 31)
    for (int x = 0; x < 573; x += 29)
      ASSERT_EQ(GetPixel(window.BackingDC(), x, y), GetPixel(form.BufferDC, x, y));
}

TEST_F(Form1Test, SameSeedSamePictureAndOtherSeedsOtherPictures) {
  form.Load();
  auto pictureFor = [&](float seconds, float clickY) {
    window.SetTimeOfDay(seconds);
    window.PostMouseDown(5, clickY);
    window.DoEvents();
    const PixelView v = PixelsOf(form.BufferDC);
    return std::vector<std::uint32_t>(v.pixels, v.pixels + v.width * v.height);
  };
  const auto first = pictureFor(3600.5f, 300);
  EXPECT_EQ(pictureFor(3600.5f, 300), first);
  EXPECT_NE(pictureFor(3601.5f, 300), first);
  EXPECT_NE(pictureFor(3600.5f, 100), first);  // another sea level
}

TEST_F(Form1Test, EventsDuringTheBuildAreHarmless) {
  form.Load();
  form.SpeedX = 3;
  form.SpeedY = -2;
  int pump = 0;
  window.OnPump = [&] {
    if (form.Mode != Form1::State::Building) return;
    ++pump;
    if (pump == 2) window.PostMouseDown(10, 10);  // ignored: no second build
    if (pump == 5) window.PostMouseMove(0, 0);    // ignored: the timer is off
    if (pump == 20) window.PostMouseDown(500, 500);
    EXPECT_FALSE(window.TimerEnabled());
    EXPECT_EQ(form.Heights.Columns(), 573);  // the grids stay while the build runs
  };
  window.Transcript.clear();
  window.PostMouseDown(1, 1);
  window.DoEvents();
  EXPECT_EQ(window.Transcript, kBuildTexts);
  EXPECT_EQ(form.SpeedX, 3);
  EXPECT_EQ(form.SpeedY, -2);
  EXPECT_TRUE(window.TimerEnabled());
}

TEST_F(Form1Test, ClosingDuringTheBuildEndsIt) {
  form.Load();
  window.OnPump = [&] {
    if (form.Mode == Form1::State::Building && !window.Closed()) window.PostClose();
  };
  window.PostMouseDown(1, 1);
  window.DoEvents();
  EXPECT_TRUE(window.Closed());
  EXPECT_NE(form.Mode, Form1::State::Building);
  EXPECT_TRUE(form.Heights.Empty());
}

TEST_F(Form1Test, PointerSetsTheSpeedOnlyInsideTheAreaWhileScrolling) {
  form.Load();
  form.MouseMove(0, 0, 572, 0);
  EXPECT_EQ(form.SpeedX, 0);  // Waiting: the timer is off
  window.SetTimerEnabled(true);

  form.MouseMove(0, 0, 572, 286.5f);
  EXPECT_DOUBLE_EQ(form.SpeedX, 14.275);
  EXPECT_EQ(form.SpeedY, 0);
  form.MouseMove(0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(form.SpeedX, -14.325);
  EXPECT_DOUBLE_EQ(form.SpeedY, -14.325);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float outside[][2] = {{-1, 10},  {573, 10}, {10, 573},   {10, -0.5f},
                              {1e30f, -1e30f}, {nan, 10}, {10, nan}, {-1e9f, 1e9f}};
  for (const auto& p : outside) {
    form.MouseMove(0, 0, p[0], p[1]);
    EXPECT_DOUBLE_EQ(form.SpeedX, -14.325) << p[0] << ", " << p[1];
    EXPECT_DOUBLE_EQ(form.SpeedY, -14.325) << p[0] << ", " << p[1];
  }
}

TEST_F(Form1Test, TickMovesWrapsAndDrawsFourCopies) {
  form.Load();
  FillBufferWithCoordinates(form);
  window.SetTimerEnabled(true);

  // Offset 10 with the pointer at x = 572: 10 - 14.275 wraps to 568.725.
  form.OffsetX = 10;
  form.MouseMove(0, 0, 572, 286.5f);
  window.Tick();
  EXPECT_DOUBLE_EQ(form.OffsetX, 568.725);
  EXPECT_EQ(form.OffsetY, 0);
  // Copies at x = -4 and x = 569.
  EXPECT_EQ(GetPixel(window.BackingDC(), 0, 0), CoordinateColor(4, 0));
  EXPECT_EQ(GetPixel(window.BackingDC(), 568, 9), CoordinateColor(572, 9));
  EXPECT_EQ(GetPixel(window.BackingDC(), 569, 9), CoordinateColor(0, 9));
  EXPECT_EQ(GetPixel(window.BackingDC(), 572, 572), CoordinateColor(3, 572));

  // An offset of exactly the width is not wrapped; the left copy covers all.
  form.OffsetX = 573;
  form.OffsetY = 573;
  form.SpeedX = 0;
  form.SpeedY = 0;
  window.Tick();
  EXPECT_EQ(form.OffsetX, 573);
  EXPECT_EQ(form.OffsetY, 573);
  for (int y = 0; y < 573; y += 11)
    for (int x = 0; x < 573; x += 13)
      ASSERT_EQ(GetPixel(window.BackingDC(), x, y), CoordinateColor(x, y));

  // Upward and leftward wraps, in both directions at once.
  form.OffsetX = 572;
  form.OffsetY = 1;
  form.SpeedX = -3;
  form.SpeedY = 2;
  window.Tick();
  EXPECT_DOUBLE_EQ(form.OffsetX, 2);
  EXPECT_DOUBLE_EQ(form.OffsetY, 572);
  EXPECT_EQ(GetPixel(window.BackingDC(), 2, 572), CoordinateColor(0, 0));
  EXPECT_EQ(GetPixel(window.BackingDC(), 1, 571), CoordinateColor(572, 572));
}

TEST_F(Form1Test, PointerInTheMiddleKeepsThePictureStill) {
  form.Load();
  FillBufferWithCoordinates(form);
  window.SetTimerEnabled(true);
  form.OffsetX = 100.25;
  form.OffsetY = 7;
  form.MouseMove(0, 0, 286.5f, 286.5f);
  for (int i = 0; i < 20; ++i) window.Tick();
  EXPECT_EQ(form.OffsetX, 100.25);
  EXPECT_EQ(form.OffsetY, 7);
  EXPECT_EQ(window.Refreshes(), 20);  // one refresh per tick
}

TEST_F(Form1Test, TickBeforeAnyPictureDoesNothing) {
  Form1 bare(window);  // never loaded: no off-screen picture yet
  bare.SpeedX = 5;
  bare.Timer();
  EXPECT_EQ(bare.OffsetX, 0);
  EXPECT_EQ(window.Refreshes(), 0);
}

// Many clicks at random places with pointer moves and ticks in between:
// every index stays in range (run under the sanitizers too).
TEST_F(Form1Test, SoakOfClicksAndMoves) {
  form.Load();
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> anywhere(-5000, 5000);
  std::uniform_real_distribution<float> inside(0, 572.999f);
  for (int click = 0; click < 1000; ++click) {
    window.SetTimeOfDay(static_cast<float>(click) * 1.5f);
    const bool far = rng() % 4 == 0;
    window.PostMouseDown(far ? anywhere(rng) : inside(rng), far ? anywhere(rng) : inside(rng),
                         1 << (rng() % 3));
    window.PostMouseMove(anywhere(rng), inside(rng));
    window.PostMouseMove(inside(rng), inside(rng));
    window.DoEvents();
    for (int t = 0; t < 3; ++t) window.Tick();
    ASSERT_GE(form.OffsetX, 0);
    ASSERT_LE(form.OffsetX, 573.0001);
    ASSERT_GE(form.OffsetY, 0);
    ASSERT_LE(form.OffsetY, 573.0001);
    window.Transcript.clear();
  }
  EXPECT_EQ(form.Mode, Form1::State::Scrolling);
}

TEST_F(Form1Test, ClicksDoNotAccumulateMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(MARKVIDD_SANITIZED)
  GTEST_SKIP() << "the sanitizer's quarantine holds freed memory on purpose";
#endif
  form.Load();
  window.PostMouseDown(1, 1);
  window.DoEvents();
  window.Transcript.clear();
  const long afterOne = ResidentBytes();
  for (int i = 0; i < 49; ++i) {
    window.SetTimeOfDay(static_cast<float>(i));
    window.PostMouseDown(1, 300);
    window.DoEvents();
    window.Transcript.clear();
  }
  EXPECT_LT(ResidentBytes() - afterOne, 2L << 20);
}

TEST_F(Form1Test, TheClicksPictureIsTheRenderToolsPicture) {
  form.Load();
  window.SetTimeOfDay(51234.75f);
  window.PostMouseDown(300, 402);
  window.DoEvents();

  const HDC rendered = CreateCompatibleDC(0);
  const HBITMAP bitmap = CreateCompatibleBitmap(rendered, 573, 573);
  SelectObject(rendered, bitmap);
  InterpolationState state;
  RandomSource random;
  RenderLandscape(573, 573, 51234.75f, 402, state, random, rendered, [](const std::string&) {});
  for (int y = 0; y < 573; ++y)
    for (int x = 0; x < 573; ++x)
      ASSERT_EQ(GetPixel(form.BufferDC, x, y), GetPixel(rendered, x, y)) << x << ", " << y;
  DeleteDC(rendered);
  DeleteObject(bitmap);
}

TEST_F(Form1Test, KeysForFullScreenAndClosing) {
  struct Case {
    Key key;
    int shift;
    bool fullBefore, fullAfter, closed;
  };
  const Case cases[] = {
      {Key::F11, 0, false, true, false},
      {Key::F11, kShiftKey, true, false, false},
      {Key::Return, kAltKey, false, true, false},
      {Key::Return, kAltKey, true, false, false},
      {Key::Return, 0, false, false, false},
      {Key::Return, kAltKey | kCtrlKey, false, false, false},
      {Key::Escape, 0, true, false, false},
      {Key::Escape, 0, false, false, false},
      {Key::Q, kCtrlKey, false, false, true},
      {Key::W, kCtrlKey, true, true, true},
      {Key::Q, 0, false, false, false},
      {Key::W, kCtrlKey | kAltKey, false, false, false},
      {Key::Other, kCtrlKey, false, false, false},
  };
  for (const Case& c : cases) {
    HeadlessWindow w(kDrawingSide, kDrawingSide);
    Form1 f(w);
    f.Load();
    w.SetFullScreen(c.fullBefore);
    w.PostKeyDown(c.key, c.shift);
    w.DoEvents();
    EXPECT_EQ(w.FullScreen(), c.fullAfter) << static_cast<int>(c.key) << " " << c.shift;
    EXPECT_EQ(w.Closed(), c.closed) << static_cast<int>(c.key) << " " << c.shift;
  }
}

TEST_F(Form1Test, CtrlCCopiesAndSSavesThePictureOnTheScreen) {
  std::vector<std::pair<float, float>> saves;
  form.SaveFiles = [&](float seed, float ClickY) -> std::optional<std::string> {
    saves.emplace_back(seed, ClickY);
    return "markvidd-45296.5-300.png";
  };
  form.Load();
  // Before any picture there is nothing to copy or save.
  for (Key key : {Key::C, Key::S}) window.PostKeyDown(key, key == Key::C ? kCtrlKey : 0);
  window.DoEvents();
  EXPECT_EQ(window.Clipboard, "");
  EXPECT_TRUE(saves.empty());

  form.BuildLandscape(45296.5f, 300);
  window.PostKeyDown(Key::C, 0);  // C alone copies nothing
  window.PostKeyDown(Key::S, kCtrlKey);  // nor does Ctrl+S save
  window.DoEvents();
  EXPECT_EQ(window.Clipboard, "");
  EXPECT_TRUE(saves.empty());
  window.PostKeyDown(Key::C, kCtrlKey);
  window.PostKeyDown(Key::S, kShiftKey);
  window.DoEvents();
  EXPECT_EQ(window.Clipboard, "markvidd-render --seed 45296.5 --click-y 300 --png landscape.png");
  EXPECT_EQ(saves, (std::vector<std::pair<float, float>>{{45296.5f, 300.0f}}));
  EXPECT_EQ(form.Notice, std::string(kSavedNotice) + "markvidd-45296.5-300.png");

  // Keys delivered by a status text's pump during the next build do nothing.
  window.Clipboard.clear();
  window.OnPump = [&] {
    if (form.Mode != Form1::State::Building) return;
    window.PostKeyDown(Key::C, kCtrlKey);
    window.PostKeyDown(Key::S, 0);
  };
  form.BuildLandscape(1, 2);
  window.OnPump = nullptr;
  EXPECT_EQ(window.Clipboard, "");
  EXPECT_EQ(saves.size(), 1u);
  EXPECT_EQ(form.NoticeTicks, 0);  // a new landscape ends the notice
}

TEST_F(Form1Test, NoticesShowOnABandOverThePictureForAboutTwoSeconds) {
  bool fail = false;
  form.SaveFiles = [&](float, float) -> std::optional<std::string> {
    if (fail) return std::nullopt;
    return "markvidd-1-2.png";
  };
  form.Load();
  form.BuildLandscape(1, 2);
  // A picture in which no pixel is black or red, so that the band and the
  // text are told apart from it.
  FillBufferWithCoordinates(form);
  for (int y = 0; y < 573; ++y)
    for (int x = 0; x < 573; ++x) SetPixel(form.BufferDC, x, y, CoordinateColor(x, y) | 0x808000);
  const auto showsThePicture = [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < 573; ++x)
        if (GetPixel(window.BackingDC(), x, y) != (CoordinateColor(x, y) | 0x808000)) return false;
    return true;
  };
  window.FontSize = 12;
  const int textHeight = static_cast<int>(window.TextHeight(kHint));

  struct Case {
    Key key;
    int shift;
    bool failing;
    std::string notice;
  };
  const Case cases[] = {
      {Key::S, 0, false, std::string(kSavedNotice) + "markvidd-1-2.png"},
      {Key::S, 0, true, kSaveFailedNotice},
      {Key::C, kCtrlKey, false, kCopiedNotice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    fail = c.failing;
    window.PostKeyDown(c.key, c.shift);
    window.DoEvents();
    EXPECT_EQ(form.Notice, c.notice);
    for (int tick = 0; tick < kNoticeTicks; ++tick) {
      window.Tick();
      // The picture stands still (the speeds are 0). Along the bottom a
      // band of black holds the red text, a few pixels in from the edges;
      // above it the picture is untouched.
      ASSERT_FALSE(showsThePicture(573 - textHeight, 573)) << tick;
      int bandTop = 573;
      while (bandTop > 0 && !showsThePicture(bandTop - 1, bandTop)) --bandTop;
      ASSERT_TRUE(showsThePicture(0, bandTop)) << tick;
      ASSERT_GE(573 - bandTop, textHeight) << tick;
      ASSERT_LE(573 - bandTop, textHeight + 12) << tick;
      int red = 0;
      Box text;
      for (int y = bandTop; y < 573; ++y)
        for (int x = 0; x < 573; ++x) {
          const PackedColor pixel = GetPixel(window.BackingDC(), x, y);
          // Only black, red and the blends between them: nothing of the
          // ground shows through.
          ASSERT_EQ(pixel & 0xFFFF00, 0u) << x << "," << y;
          if (pixel == 0) continue;
          red += pixel == kRed;
          text.left = std::min(text.left, x);
          text.right = std::max(text.right, x);
          text.top = std::min(text.top, y);
          text.bottom = std::max(text.bottom, y);
        }
      ASSERT_GT(red, 20) << tick;
      ASSERT_GE(text.left, 2) << tick;
      ASSERT_LE(text.left, 8) << tick;
      ASSERT_GT(text.top, bandTop) << tick;
      ASSERT_LT(text.bottom, 572) << tick;
    }
    window.Tick();
    EXPECT_TRUE(showsThePicture(0, 573));  // gone after about two seconds
  }
  EXPECT_EQ(kNoticeTicks * Window::kTimerInterval, 2000);
}

// A click queued before the window opens reaches MouseDown in Load's first
// event pump, before there is an off-screen picture: it is ignored, and
// Load goes on to the invitation; the next click builds.
TEST_F(Form1Test, AClickBeforeThePictureExistsIsIgnored) {
  window.PostMouseDown(100, 300);
  window.Transcript.clear();
  form.Load();
  EXPECT_EQ(window.Transcript, (std::vector<std::string>{"Klicka för att", "börja!", kHint}));
  EXPECT_EQ(form.Mode, Form1::State::Waiting);
  EXPECT_FALSE(window.TimerEnabled());
  window.Transcript.clear();
  window.PostMouseDown(100, 300);
  window.DoEvents();
  EXPECT_EQ(window.Transcript, kBuildTexts);
  EXPECT_EQ(form.Mode, Form1::State::Scrolling);
}
