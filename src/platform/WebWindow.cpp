// The web flavour of the window: the backing image on the page's canvas,
// events from the browser through the queue in WebPlatform.js.
#include "WebWindow.h"

#include <emscripten.h>

#include <iterator>
#include <memory>
#include <utility>

#include "Status.h"
#include "WebText.h"

// clang-format off
EM_JS(void, WebWindowAttach, (int width, int height), { markvidd.attach(width, height); });
EM_JS(void, WebWindowPresent, (const void* pixels, int width, int height, int pitch), {
  markvidd.present(pixels, width, height, pitch);
});
EM_JS(void, WebWindowDownloadRgb, (const void* pixels, int width, int height, int pitch,
                                   const char* name, const char* description), {
  markvidd.downloadRgb(pixels, width, height, pitch, UTF8ToString(name), UTF8ToString(description));
});
EM_JS(void, WebWindowDownloadGray16, (const void* values, int width, int height,
                                      const char* name, const char* description), {
  markvidd.downloadGray16(values, width, height, UTF8ToString(name), UTF8ToString(description));
});
EM_JS(void, WebWindowCopyAddress, (), {
  if (navigator.clipboard) navigator.clipboard.writeText(location.href).catch(function () {});
});
EM_JS(void, WebWindowSetFullScreen, (int on), { markvidd.setFullScreen(on !== 0); });
EM_JS(int, WebWindowFullScreen, (), { return document.fullscreenElement ? 1 : 0; });
EM_JS(void, WebWindowAfterNextFrame, (), { markvidd.afterNextFrame(); });
EM_JS(void, WebWindowSetTimer, (int enabled), { markvidd.setTimer(enabled !== 0); });
EM_JS(void, WebWindowSetFrames, (int enabled), { markvidd.setFrames(enabled !== 0); });
EM_ASYNC_JS(void, WebWindowWait, (), { await markvidd.waitForEvent(); });
EM_ASYNC_JS(void, WebWindowPause, (), { await markvidd.pause(); });
// Takes the oldest event: returns its kind (0 when there is none) and writes
// its button (a key's code), x (a key's shift state) and y to numbers.
EM_JS(int, WebWindowTake, (float* numbers), {
  const event = markvidd.queue.shift();
  if (!event) return 0;
  const kinds = {down: 1, move: 2, tick: 3, key: 4, address: 5, shown: 6, frame: 7};
  if (event.kind !== 'tick' && event.kind !== 'address' && event.kind !== 'shown') {
    HEAPF32[(numbers >> 2) + 0] = event.button;
    HEAPF32[(numbers >> 2) + 1] = event.x;
    HEAPF32[(numbers >> 2) + 2] = event.y;
  }
  return kinds[event.kind];
});
// Seconds since midnight by the local clock's reading, with the fraction, as
// the desktop counts them (on a day the clocks change this is not the time
// elapsed since midnight).
EM_JS(double, WebWindowTimeOfDay, (), {
  const now = new Date();
  return now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds() +
         now.getMilliseconds() / 1000;
});
// clang-format on

namespace {
enum EventKind {
  kNone = 0, kDown = 1, kMove = 2, kTick = 3, kKey = 4, kAddress = 5, kShown = 6, kFrame = 7
};

// The key codes WebPlatform.js sends.
Key KeyOf(int code) {
  static constexpr Key keys[] = {Key::Other, Key::C,      Key::Q,      Key::S,    Key::W,
                                 Key::Return, Key::Escape, Key::F11,   Key::V,    Key::Left,
                                 Key::Right,  Key::Up,     Key::Down};
  return code > 0 && code < static_cast<int>(std::size(keys)) ? keys[code] : Key::Other;
}
}  // namespace

// The canvas shows R, G, B in memory order, which is the PackedColor layout.
WebWindow::WebWindow(int width, int height) : WebWindow(width, height, new WebText) {}

WebWindow::WebWindow(int width, int height, WebText* text)
    : Window(width, height, PixelLayout::Packed, std::unique_ptr<TextBackend>(text)), text_(text) {
  WebWindowAttach(width, height);
}

void WebWindow::AfterNextFrame(std::function<void()> shown) {
  shown_ = std::move(shown);
  WebWindowAfterNextFrame();
}

void WebWindow::PrepareText(const std::string& fontName, double points, const std::string& text) {
  if (!text_->Select(fontName, points)) return;
  for (const std::string& line : SplitLines(text)) text_->Prepare(line);
}

void WebWindow::Run() {
  for (;;) {
    // What the handlers drew since the last pump is shown before waiting.
    if (dirty_) Present();
    if (!RunPending()) WebWindowWait();
  }
}

void WebWindow::Show() { Present(); }

void WebWindow::DoEvents() {
  if (dirty_) Present();
  // Events reach the program only while the browser has the thread, so
  // between two pauses closer than kPauseInterval there is nothing to run.
  if (emscripten_get_now() - lastPause_ < kPauseInterval) return;
  WebWindowPause();
  lastPause_ = emscripten_get_now();
  RunPending();
}

void WebWindow::Refresh() { Present(); }

float WebWindow::TimeOfDay() { return static_cast<float>(WebWindowTimeOfDay()); }

void WebWindow::TimerChanged() { WebWindowSetTimer(timerEnabled_ ? 1 : 0); }

void WebWindow::FramesChanged() { WebWindowSetFrames(framesEnabled_ ? 1 : 0); }

bool WebWindow::RunPending() {
  bool ran = false;
  float numbers[3] = {};
  while (int kind = WebWindowTake(numbers)) {
    ran = true;
    const int button = static_cast<int>(numbers[0]);
    switch (kind) {
      case kDown:
        if (handlers_.MouseDown) handlers_.MouseDown(button, 0, numbers[1], numbers[2]);
        break;
      case kMove:
        if (handlers_.MouseMove) handlers_.MouseMove(0, 0, numbers[1], numbers[2]);
        break;
      case kTick:
        if (timerEnabled_ && handlers_.Timer) handlers_.Timer();
        break;
      case kKey:
        if (handlers_.KeyDown) handlers_.KeyDown(KeyOf(button), static_cast<int>(numbers[1]));
        break;
      case kFrame:
        if (framesEnabled_ && handlers_.Frame) handlers_.Frame(numbers[1]);
        break;
      case kAddress:
        if (AddressChanged) AddressChanged();
        break;
      case kShown:
        if (shown_) std::exchange(shown_, {})();
        break;
    }
  }
  return ran;
}

void WebWindow::DownloadRgbPng(HDC dc, const std::string& fileName,
                               const std::string& description) {
  const PixelView view = PixelsOf(dc);
  if (!view.pixels) return;
  WebWindowDownloadRgb(view.pixels, view.width, view.height, view.pitch, fileName.c_str(),
                       description.c_str());
}

void WebWindow::DownloadGray16Png(const std::vector<std::uint16_t>& values, int width,
                                  int height, const std::string& fileName,
                                  const std::string& description) {
  if (values.size() != static_cast<std::size_t>(width) * height) return;
  WebWindowDownloadGray16(values.data(), width, height, fileName.c_str(), description.c_str());
}

void WebWindow::SetClipboardText(const std::string&) { WebWindowCopyAddress(); }

void WebWindow::SetFullScreen(bool on) { WebWindowSetFullScreen(on ? 1 : 0); }

bool WebWindow::FullScreen() const { return WebWindowFullScreen() != 0; }

void WebWindow::Present() {
  const PixelView view = PixelsOf(BackingDC());
  WebWindowPresent(view.pixels, view.width, view.height, view.pitch);
  dirty_ = false;
}
