// HeadlessWindow: a window with the same backing image and text rendering as
// the real one, whose events come from a script instead of a display.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Window.h"

class HeadlessWindow : public Window {
 public:
  HeadlessWindow(int width, int height);

  void Show() override { shown_ = true; }
  // Runs the scripted events queued so far, in order. A handler that itself
  // lets events run (a status text does) continues with the next ones, as a
  // real event pump would.
  void DoEvents() override;
  void Refresh() override;
  float TimeOfDay() override { return timeOfDay_; }
  void SetClipboardText(const std::string& text) override { Clipboard = text; }
  void SetFullScreen(bool on) override { fullScreen_ = on; }
  bool FullScreen() const override { return fullScreen_; }

  // Script.
  void SetTimeOfDay(float seconds) { timeOfDay_ = seconds; }
  void PostMouseDown(float x, float y, int button = 1);
  void PostMouseMove(float x, float y);
  void PostClose();
  void PostKeyDown(Key key, int shift = 0);
  // Runs once at the start of every DoEvents, before the queue: lets a test
  // post events in the middle of whatever called DoEvents.
  std::function<void()> OnPump;
  // One tick of Timer1, delivered only while it is enabled (as the real timer).
  void Tick();
  // One display frame, delivered only while frames are on.
  void Frame(double seconds);

  // What was last copied to the clipboard.
  std::string Clipboard;
  // Every line printed so far, in order.
  std::vector<std::string> Transcript;

  bool Shown() const { return shown_; }
  int Pumps() const { return pumps_; }
  int Refreshes() const { return refreshes_; }

 protected:
  void Printed(const std::string& line) override { Transcript.push_back(line); }

 private:
  std::deque<std::function<void()>> queue_;
  float timeOfDay_ = 0;
  bool shown_ = false;
  bool fullScreen_ = false;
  int pumps_ = 0;
  int refreshes_ = 0;
};
