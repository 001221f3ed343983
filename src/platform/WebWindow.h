// WebWindow: the window in a browser page, compiled with Emscripten. The
// backing image is shown on a canvas, Timer1 is a 50 ms interval, pointer
// events come from the canvas and text is drawn with the browser's fonts.
// The program runs as one call that never returns (Run); DoEvents hands the
// thread to the browser for a moment (Asyncify), so that the page repaints
// and takes input in the middle of a handler, as the desktop's event pump
// does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Window.h"

class WebText;

class WebWindow : public Window {
 public:
  // Takes the page's canvas (id "canvas") as a width x height drawing area
  // and starts listening to its pointer events.
  WebWindow(int width, int height);

  // Delivers events until the page goes away.
  [[noreturn]] void Run();

  void Show() override;
  // Has the backing image shown with the next display frame if it changed,
  // yields to the browser once and then runs the events that arrived
  // meanwhile. It yields at most once every kPauseInterval: each pause costs
  // a trip through the browser's event loop, and a display frame (16 ms at
  // 60 Hz) shows the latest status text anyway.
  void DoEvents() override;
  void Refresh() override;
  float TimeOfDay() override;

  // Offers the picture in dc as an 8-bit RGB PNG download named fileName,
  // with a tEXt field Description holding `description`.
  void DownloadRgbPng(HDC dc, const std::string& fileName, const std::string& description);
  // Offers width x height 16-bit values, row by row from the top, as a 16-bit
  // grayscale PNG download named fileName, with the same Description field.
  void DownloadGray16Png(const std::vector<std::uint16_t>& values, int width, int height,
                         const std::string& fileName, const std::string& description);

  // On the page the address names the landscape on screen: Ctrl+C copies
  // the address, in place of the desktop's command line.
  void SetClipboardText(const std::string& text) override;
  // Full screen through the browser's Fullscreen API, for the whole page.
  void SetFullScreen(bool on) override;
  bool FullScreen() const override;

  // Called when the user changes the fragment of the page's address.
  std::function<void()> AddressChanged;

  // Has `shown` called, as an event, once the browser has painted what the
  // window shows now.
  void AfterNextFrame(std::function<void()> shown);

  // Rasterises the lines of `text` (CR LF between them) in that font ahead
  // of their first Print.
  void PrepareText(const std::string& fontName, double points, const std::string& text);

 protected:
  void TimerChanged() override;
  void FramesChanged() override;

 private:
  static constexpr double kPauseInterval = 4;  // milliseconds

  WebWindow(int width, int height, WebText* text);

  // Runs the queued events; returns false when there were none.
  bool RunPending();
  void Present();

  double lastPause_ = -kPauseInterval;  // performance.now() of the last pause
  WebText* text_;                       // the window's text backend
  std::function<void()> shown_;
};
