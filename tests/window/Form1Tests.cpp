// Tests of Form1 on the headless window: startup, status texts, the click
// that builds a landscape, and the scrolling view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Form1.h"
#include "HeadlessWindow.h"

namespace {

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
  double CenterX() const { return (left + right + 1) / 2.0; }
  double CenterY() const { return (top + bottom + 1) / 2.0; }
};

// Bounding box of the non-black pixels within rows [top, bottom).
Box InkOf(HDC dc, int top = 0, int bottom = 1 << 30) {
  const PixelView v = PixelsOf(dc);
  Box box;
  for (int y = std::max(0, top); y < std::min(v.height, bottom); ++y)
    for (int x = 0; x < v.width; ++x)
      if (v.RowAt(y)[x] != 0) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}

const std::vector<std::string> kBuildTexts = {
    "Generar...", "6%",  "13%", "19%", "25%", "31%", "38%", "44%", "50%", "52%",
    "53%",        "55%", "57%", "59%", "60%", "62%", "64%", "66%", "67%", "69%",
    "71%",        "73%", "74%", "76%", "78%", "80%", "81%", "83%", "85%", "87%",
    "88%",        "90%", "92%", "94%", "95%", "97%", "99%",
};

class Form1Test : public ::testing::Test {
 protected:
  HeadlessWindow window;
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
