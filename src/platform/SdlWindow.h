// SdlWindow: the real window over SDL2, single-threaded, repainted from the
// backing image scaled to the window's size, with Timer1 driven by the event
// loop's wait deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Letterbox.h"
#include "Window.h"

struct SDL_Window;
union SDL_Event;

class SdlWindow : public Window {
 public:
  // Opens a hidden, fixed-size window whose drawing area is width x height
  // pixels, shown at `scale` (1 ... kMaxScale; 0 picks it from the display's
  // density), black, captioned and with the program's icon. Returns nullptr
  // and says why in error when there is no display to open it on (SDL's
  // offscreen and dummy drivers do not count as one).
  static std::unique_ptr<SdlWindow> Open(const std::string& caption, int width, int height,
                                         int scale, std::string& error);
  // As a screen saver: draws into the existing X window `id` (0: the root
  // window of the display), at that window's size through the letterbox,
  // and leaves the window as it is at the end. The program neither maps,
  // hides nor resizes it, and has no full screen of its own there. A window
  // that is destroyed under the program ends it, as a close does. Returns
  // nullptr and says why when there is no display or no such window.
  static std::unique_ptr<SdlWindow> OpenInto(unsigned long id, int width, int height,
                                             std::string& error);
  ~SdlWindow() override;

  // Delivers events until the window is closed; sleeps until the next event
  // or the next tick of Timer1 in between. Returns the exit code, 0.
  int Run();

  void Show() override;
  // Runs the events that are pending now and repaints if the backing image
  // changed. Never waits, neither for events nor for the display.
  void DoEvents() override;
  void Refresh() override;
  // Local time, seconds since midnight.
  float TimeOfDay() override;
  void SetClipboardText(const std::string& text) override;
  // Full screen at the desktop's resolution; off returns to the window. With
  // a window manager it is asked to do it, without one the window covers
  // the display by itself.
  void SetFullScreen(bool on) override;
  bool FullScreen() const override;
  void Close() override;

  // Told the path of each file dropped onto the window (SDL_DROPFILE);
  // dropped text is ignored.
  std::function<void(const std::string& path)> FileDropped;

 protected:
  void TimerChanged() override;
  void FramesChanged() override;

 private:
  SdlWindow(SDL_Window* window, int width, int height);

  void Dispatch(const SDL_Event& event);
  // A window position as a position in the drawing area.
  DrawingPoint ToDrawingArea(int x, int y) const;
  // Runs Timer1's handler if its deadline has passed.
  void TickIfDue();
  // Runs the frame handler if the next frame is due.
  void FrameIfDue();
  // A clock in milliseconds finer than SDL's ticks, for the frames' rhythm.
  double Milliseconds() const;
  void Present();
  // Full screen without a window manager: the window itself moved and sized
  // to cover its display, and back to where it was.
  void SetOwnFullScreen(bool on);

  SDL_Window* window_;
  bool foreign_ = false;  // a window the program was given, not its own
  bool shown_ = false;
  bool inTick_ = false;
  // Set when the window's surface may have lost its black border (a new
  // size, an expose): the next present fills and sends the whole surface,
  // later ones only the picture.
  bool wholeSurface_ = true;
  // The scaled picture for a surface of another pixel order than ours.
  std::vector<std::uint32_t> staging_;
  std::uint64_t nextTick_ = 0;  // SDL ticks (ms) of Timer1's next deadline
  // Frames: the display's period, the next deadline and the last frame's
  // time (negative before the first), in Milliseconds().
  static constexpr int kDefaultRefresh = 60;
  bool inFrame_ = false;
  double framePeriod_ = 1000.0 / kDefaultRefresh;
  double nextFrame_ = 0;
  double lastFrame_ = -1;
  bool ownFullScreen_ = false;
  // Where the window was before its own full screen.
  struct {
    int x = 0, y = 0, w = 0, h = 0;
  } restore_;
};
