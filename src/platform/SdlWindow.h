// SdlWindow: the real window over SDL2, single-threaded, repainted from the
// backing image, with Timer1 driven by the event loop's wait deadline.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Window.h"

struct SDL_Window;
union SDL_Event;

class SdlWindow : public Window {
 public:
  // Opens a hidden, fixed-size window whose drawing area is width x height
  // pixels, black, captioned and with the program's icon. Returns nullptr and
  // says why in error when there is no display to open it on (SDL's offscreen
  // and dummy drivers do not count as one).
  static std::unique_ptr<SdlWindow> Open(const std::string& caption, int width, int height,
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

 protected:
  void TimerChanged() override;

 private:
  SdlWindow(SDL_Window* window, int width, int height);

  void Dispatch(const SDL_Event& event);
  // Runs Timer1's handler if its deadline has passed.
  void TickIfDue();
  void Close();
  void Present();

  SDL_Window* window_;
  bool shown_ = false;
  bool inTick_ = false;
  std::uint64_t nextTick_ = 0;  // SDL ticks (ms) of Timer1's next deadline
};
