// Tests of the window layer through its headless flavour: text output on the
// backing image, the event script and Timer1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "HeadlessWindow.h"
#include "Ink.h"

namespace {
// The window's usual side; nothing here depends on it.
constexpr int kSide = 573;
}  // namespace

TEST(HeadlessWindow, PrintsRedTextAtTheCursorAndMovesToTheNextLine) {
  HeadlessWindow w(kSide, kSide);
  ASSERT_TRUE(w.HasFont());
  w.FontSize = 48;
  w.ForeColor = kRed;
  w.CurrentX = 100;
  w.CurrentY = 200;
  w.Print("Generar...");
  const Box ink = InkOf(w.BackingDC());
  ASSERT_FALSE(ink.Empty());
  EXPECT_GE(ink.left, 100);
  EXPECT_GE(ink.top, 200);
  EXPECT_LE(ink.right, 100 + w.TextWidth("Generar..."));
  EXPECT_LE(ink.bottom, 200 + w.TextHeight("Generar..."));
  EXPECT_EQ(w.CurrentX, 0);
  EXPECT_EQ(w.CurrentY, 200 + w.TextHeight("x"));
  // Pure red where the glyphs are solid, nothing but red anywhere.
  const PixelView v = PixelsOf(w.BackingDC());
  bool solid = false;
  for (int y = ink.top; y <= ink.bottom; ++y)
    for (int x = ink.left; x <= ink.right; ++x) {
      const PackedColor c = GetPixel(w.BackingDC(), x, y);
      EXPECT_EQ(c & 0xFFFF00, 0u);
      solid |= c == kRed;
    }
  EXPECT_TRUE(solid);
  (void)v;
}

TEST(HeadlessWindow, MeasuresLinesAndCls) {
  HeadlessWindow w(kSide, kSide);
  w.FontSize = 48;
  const double one = w.TextHeight("Klicka");
  EXPECT_GT(one, 40);
  EXPECT_EQ(w.TextHeight("Klicka för att\r\nbörja!"), 2 * one);
  EXPECT_EQ(w.TextHeight("a\r\n"), 2 * one);
  EXPECT_EQ(w.TextWidth("Klicka för att\r\nbörja!"), w.TextWidth("Klicka för att"));
  EXPECT_EQ(w.TextWidth(""), 0);
  w.FontSize = 12;
  EXPECT_LT(w.TextHeight("Klicka"), one / 2);

  w.ForeColor = kRed;
  w.Print("x");
  EXPECT_FALSE(InkOf(w.BackingDC()).Empty());
  w.CurrentX = 7;
  w.Cls();
  EXPECT_TRUE(InkOf(w.BackingDC()).Empty());
  EXPECT_EQ(w.CurrentX, 0);
  EXPECT_EQ(w.CurrentY, 0);
}

TEST(HeadlessWindow, SwedishLettersRender) {
  HeadlessWindow plain(kSide, kSide), dotted(kSide, kSide);
  for (HeadlessWindow* w : {&plain, &dotted}) {
    w->FontSize = 48;
    w->ForeColor = kRed;
    w->CurrentY = 100;
  }
  plain.Print("oaa");
  dotted.Print("öäå");
  const Box o = InkOf(plain.BackingDC()), oe = InkOf(dotted.BackingDC());
  ASSERT_FALSE(o.Empty());
  EXPECT_LT(oe.top, o.top - 3);  // the dots and the ring stand above the letters
  EXPECT_EQ(oe.bottom, o.bottom);
}

TEST(HeadlessWindow, TextIsClippedAtTheEdges) {
  HeadlessWindow w(600, 600);
  w.FontSize = 48;
  w.ForeColor = kRed;
  w.CurrentX = -30;
  w.CurrentY = -20;
  w.Print("Generar...");
  w.CurrentX = 560;
  w.CurrentY = 580;
  w.Print("Generar...");
  w.CurrentX = 1e12;  // far outside: nothing drawn, nothing breaks
  w.Print("x");
  EXPECT_FALSE(InkOf(w.BackingDC()).Empty());
}

TEST(HeadlessWindow, EventsRunInOrderAlsoFromANestedPump) {
  HeadlessWindow w(kSide, kSide);
  std::vector<std::string> log;
  w.SetHandlers(WindowHandlers{
      [&](int button, int, float x, float y) {
        log.push_back("down " + std::to_string(button) + " " + std::to_string(int(x)) + " " +
                      std::to_string(int(y)));
        if (log.size() == 1) w.DoEvents();  // a handler that lets events run
        log.push_back("down done");
      },
      [&](int, int, float x, float) { log.push_back("move " + std::to_string(int(x))); },
      [&] { log.push_back("tick"); },
      [&](Key key, int shift) {
        log.push_back("key " + std::to_string(static_cast<int>(key)) + " " + std::to_string(shift));
      },
      [&](double) { log.push_back("frame"); },
  });
  w.PostMouseDown(1, 2, 2);
  w.PostMouseMove(3, 4);
  w.PostKeyDown(Key::S, kCtrlKey);
  w.PostMouseDown(5, 6);
  w.DoEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"down 2 1 2", "move 3",
                                           "key " + std::to_string(static_cast<int>(Key::S)) +
                                               " 2",
                                           "down 1 5 6", "down done", "down done"}));

  log.clear();
  w.Tick();
  EXPECT_TRUE(log.empty());  // Timer1 starts disabled
  w.SetTimerEnabled(true);
  w.Tick();
  EXPECT_EQ(log, std::vector<std::string>{"tick"});

  w.PostClose();
  w.PostMouseDown(1, 1);
  w.DoEvents();
  EXPECT_TRUE(w.Closed());
  w.Tick();
  EXPECT_EQ(log, std::vector<std::string>{"tick"});  // nothing after the close
}

// Cls clears only the text rows when nothing else drew since the last one;
// anything drawn by other means must still be cleared.
TEST(HeadlessWindow, ClsClearsWhatOthersDrewToo) {
  HeadlessWindow w(kSide, kSide);
  w.FontSize = 48;
  w.ForeColor = kRed;
  const HDC other = CreateDeviceDC(kSide, kSide, PixelLayout::Xrgb);
  FillDC(other, kWhite);
  const std::function<void()> draws[] = {
      [&] { SetPixel(w.BackingDC(), 500, 570, kWhite); },
      [&] { BitBlt(w.BackingDC(), 400, 0, 10, kSide, other, 0, 0, SRCCOPY); },
      [&] { FillDC(w.BackingDC(), kWhite); },
      [&] {
        w.CurrentY = 0;
        w.Print("top");
        w.CurrentY = 520;
        w.Print("bottom");
      },
  };
  for (const auto& draw : draws) {
    w.Cls();
    w.CurrentY = 250;
    w.Print("50%");
    draw();
    w.Cls();
    EXPECT_TRUE(InkOf(w.BackingDC()).Empty());
  }
  DeleteDeviceDC(other);
}
