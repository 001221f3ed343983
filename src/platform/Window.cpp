// The parts of a window both flavours share: the backing image, text output
// on it and the state of Timer1.
#include "Window.h"

#include <algorithm>

#include "Rounding.h"
#include "Status.h"
#include "TextBackend.h"

namespace {

int ClampToInt(double v) {
  if (!(v > -1e9)) return -1000000000;
  if (!(v < 1e9)) return 1000000000;
  return static_cast<int>(Round(v));
}

}  // namespace

Window::Window(int width, int height, PixelLayout layout, std::unique_ptr<TextBackend> text)
    : width_(width),
      height_(height),
      backing_(CreateDeviceDC(width, height, layout)),
      text_(std::move(text)) {}

Window::~Window() { DeleteDeviceDC(backing_); }

bool Window::HasFont() { return text_->Select(FontName, FontSize); }

void Window::Print(const std::string& line) {
  text_->Select(FontName, FontSize);
  const auto [top, bottom] =
      text_->Draw(backing_, ClampToInt(CurrentX), ClampToInt(CurrentY), line, ForeColor);
  if (top < bottom) {
    inkTop_ = inkTop_ < inkBottom_ ? std::min(inkTop_, top) : top;
    inkBottom_ = std::max(inkBottom_, bottom);
  }
  CurrentX = 0;
  CurrentY += text_->LineHeight();
  dirty_ = true;
  Printed(line);
}

double Window::TextWidth(const std::string& text) {
  text_->Select(FontName, FontSize);
  int widest = 0;
  for (const std::string& line : SplitLines(text)) widest = std::max(widest, text_->LineWidth(line));
  return widest;
}

double Window::TextHeight(const std::string& text) {
  text_->Select(FontName, FontSize);
  return static_cast<double>(SplitLines(text).size()) * text_->LineHeight();
}

void Window::Cls() {
  if (DrawingsOf(backing_) == drawingsAtCls_) {
    FillRows(backing_, inkTop_, inkBottom_, kBlack);
  } else {
    FillDC(backing_, kBlack);
  }
  drawingsAtCls_ = DrawingsOf(backing_);
  inkTop_ = inkBottom_ = 0;
  CurrentX = 0;
  CurrentY = 0;
  dirty_ = true;
}

void Window::SetFramesEnabled(bool enabled) {
  if (framesEnabled_ == enabled) return;
  framesEnabled_ = enabled;
  FramesChanged();
}

void Window::SetTimerEnabled(bool enabled) {
  if (timerEnabled_ == enabled) return;
  timerEnabled_ = enabled;
  TimerChanged();
}
