// Window: the window and run-time layer the program is written against.
//
// What the program relies on:
//  - a fixed-size window whose drawing area is DrawW() x DrawH() pixels, with
//    a persistent backing image (BackingDC(), a memory drawing context) from
//    which the screen is repainted;
//  - text output on the backing image: font name and size in points (96 dpi),
//    foreground color, a text cursor (CurrentX, CurrentY), Print of one line
//    without background fill (the cursor then moves to x = 0 on the next
//    line), TextWidth/TextHeight of a text of CR LF separated lines, and Cls,
//    which clears to black and puts the cursor at (0, 0);
//  - Timer1: an interval timer of 50 ms that can be enabled and disabled;
//  - frames: a handler run once per display refresh while they are on, told
//    the seconds since the frame before;
//  - mouse press and move events in pixels of the drawing area, and key
//    presses;
//  - DoEvents (let pending events run), Refresh (show the backing image now)
//    and the time of day in seconds since midnight;
//  - desktop services a flavour may lack: the clipboard, full screen, and a
//    close on the program's own request.
// Flavours: the real window over SDL2 and a headless one for tests, both
// with text from fontconfig and SDL2_ttf, and the page in a browser, with
// the browser's fonts. Each hands the window its TextBackend; every flavour
// has the same backing image and draws text into it the same way.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "MemoryDrawing.h"
#include "PackedColor.h"

class TextBackend;

// The keys the program reacts to, by their meaning on the keyboard's layout;
// every other key is Other.
enum class Key { Other, C, Q, S, W, Return, Escape, F11, V, Left, Right, Up, Down };

// The shift state of an event: a sum of these.
constexpr int kShiftKey = 1;
constexpr int kCtrlKey = 2;
constexpr int kAltKey = 4;

// The event handlers of a window. Mouse positions are in pixels of the
// drawing area; button is 1 (left), 2 (right), 4 (middle) or 0 (any other).
// A key held down is one KeyDown, not a stream of repeats.
struct WindowHandlers {
  std::function<void(int button, int shift, float x, float y)> MouseDown;
  std::function<void(int button, int shift, float x, float y)> MouseMove;
  std::function<void()> Timer;  // a tick of Timer1
  std::function<void(Key key, int shift)> KeyDown;
  std::function<void(double seconds)> Frame;  // a display frame, while frames are on
};

class Window {
 public:
  static constexpr int kTimerInterval = 50;  // milliseconds

  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void SetHandlers(WindowHandlers handlers) { handlers_ = std::move(handlers); }

  // The drawing area in pixels, as single-precision values.
  float DrawW() const { return static_cast<float>(width_); }
  float DrawH() const { return static_cast<float>(height_); }

  // The backing image every drawing goes into.
  HDC BackingDC() const { return backing_; }

  // Text output on the backing image.
  std::string FontName = "Arial Black";
  double FontSize = 12;  // points at 96 dpi
  PackedColor ForeColor = kBlack;
  double CurrentX = 0;
  double CurrentY = 0;
  void Print(const std::string& line);
  double TextWidth(const std::string& text);
  double TextHeight(const std::string& text);
  void Cls();
  // False when no font could be found at all; texts are then measured as
  // empty and print nothing.
  bool HasFont();

  // Timer1.
  void SetTimerEnabled(bool enabled);
  bool TimerEnabled() const { return timerEnabled_; }

  // Frames at the display's refresh (60 a second where the display says
  // nothing), each told the seconds since the one before, at most
  // kLongestFrame; the first after switching on is told 0.
  static constexpr double kLongestFrame = 0.1;
  void SetFramesEnabled(bool enabled);
  bool FramesEnabled() const { return framesEnabled_; }

  // Run-time services.
  virtual void Show() = 0;
  virtual void DoEvents() = 0;
  virtual void Refresh() = 0;
  virtual float TimeOfDay() = 0;

  // Desktop services; a flavour without them ignores the calls.
  virtual void SetClipboardText(const std::string&) {}
  virtual void SetFullScreen(bool) {}
  virtual bool FullScreen() const { return false; }
  // Closes the window as the user's close does: at once, even in the middle
  // of a build, which then runs to its end without showing anything.
  virtual void Close() { closed_ = true; }

  // Marks the backing image as changed, so that the next DoEvents repaints.
  void Invalidate() { dirty_ = true; }

  // True once the user has closed the window.
  bool Closed() const { return closed_; }

 protected:
  Window(int width, int height, PixelLayout layout, std::unique_ptr<TextBackend> text);

  // Called when the timer is switched on or off; the SDL flavour rearms its
  // deadline here.
  virtual void TimerChanged() {}
  // Called when frames are switched on or off.
  virtual void FramesChanged() {}
  // Called with every line printed; the headless flavour keeps a transcript.
  virtual void Printed(const std::string&) {}

  WindowHandlers handlers_;
  bool dirty_ = true;
  bool closed_ = false;
  bool timerEnabled_ = false;
  bool framesEnabled_ = false;

 private:
  int width_;
  int height_;
  HDC backing_;
  // Rows that text may have inked since the last Cls, and the backing
  // image's drawing count as Cls left it: when nobody else has drawn since,
  // Cls need only clear those rows (status texts come 37 times a landscape).
  int inkTop_ = 0;
  int inkBottom_ = 0;
  std::uint64_t drawingsAtCls_ = ~std::uint64_t{0};
  std::unique_ptr<TextBackend> text_;
};
