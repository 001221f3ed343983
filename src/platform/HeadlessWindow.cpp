// The headless window: scripted events, no display.
#include "HeadlessWindow.h"

#include "TextRenderer.h"

HeadlessWindow::HeadlessWindow(int width, int height) : Window(width, height, PixelLayout::Xrgb, std::make_unique<TextRenderer>()) {}

void HeadlessWindow::DoEvents() {
  ++pumps_;
  if (OnPump) OnPump();
  while (!queue_.empty()) {
    auto event = std::move(queue_.front());
    queue_.pop_front();
    event();
  }
  dirty_ = false;  // what a real window would have repainted by now
}

void HeadlessWindow::Refresh() {
  ++refreshes_;
  dirty_ = false;
}

void HeadlessWindow::PostMouseDown(float x, float y, int button) {
  queue_.push_back([this, x, y, button] {
    if (!closed_ && handlers_.MouseDown) handlers_.MouseDown(button, 0, x, y);
  });
}

void HeadlessWindow::PostMouseMove(float x, float y) {
  queue_.push_back([this, x, y] {
    if (!closed_ && handlers_.MouseMove) handlers_.MouseMove(0, 0, x, y);
  });
}

void HeadlessWindow::PostClose() {
  queue_.push_back([this] { closed_ = true; });
}

void HeadlessWindow::PostKeyDown(Key key, int shift) {
  queue_.push_back([this, key, shift] {
    if (!closed_ && handlers_.KeyDown) handlers_.KeyDown(key, shift);
  });
}

void HeadlessWindow::Frame(double seconds) {
  if (!closed_ && framesEnabled_ && handlers_.Frame) handlers_.Frame(seconds);
}

void HeadlessWindow::Tick() {
  if (!closed_ && timerEnabled_ && handlers_.Timer) handlers_.Timer();
}
