// The real window over SDL2: a window surface filled from the backing image,
// an event loop that sleeps until the next event or tick, and Timer1.
#include "SdlWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Letterbox.h"
#include "MarkviddIcon.h"
#include "X11Desktop.h"
#include "X11Dpi.h"
#include "X11ErrorHandler.h"
#include "TextRenderer.h"

namespace {

bool IsSet(const char* variable) {
  const char* value = SDL_getenv(variable);
  return value != nullptr && *value != '\0';
}

// Drivers that open no window anyone can see ("evdev" is the dummy driver
// with keyboard input). SDL falls back to "offscreen" on its own when there
// is no X server, so these must never be picked.
bool IsHeadlessDriver(const char* name) {
  return name == nullptr || SDL_strcasecmp(name, "offscreen") == 0 ||
         SDL_strcasecmp(name, "dummy") == 0 || SDL_strcasecmp(name, "evdev") == 0;
}

// Every video driver compiled into SDL that shows a window, comma separated,
// in SDL's order of preference. Wayland is left out when the environment
// names no compositor: it could not connect, and its library would print a
// complaint of its own on stderr.
std::string DisplayDrivers() {
  const bool waylandPossible = IsSet("WAYLAND_DISPLAY") || IsSet("XDG_RUNTIME_DIR");
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (IsHeadlessDriver(name)) continue;
    if (!waylandPossible && SDL_strcasecmp(name, "wayland") == 0) continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

// Why no driver could open a display, for the one line main prints.
std::string NoDisplayReason() {
  std::string reason;
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    reason = "DISPLAY is not set";
  } else if (IsSet("DISPLAY")) {
    reason = std::string("cannot connect to display ") + SDL_getenv("DISPLAY");
  } else {
    reason = std::string("cannot connect to display ") + SDL_getenv("WAYLAND_DISPLAY");
  }
  return reason + " (SDL: " + SDL_GetError() + ")";
}

// Window.h's button numbers: 1 left, 2 right, 4 middle, 0 for any other.
int ButtonOf(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
  }
}

// The buttons held during a move, as a sum of the numbers above.
int ButtonsHeld(Uint32 state) {
  return ((state & SDL_BUTTON_LMASK) ? 1 : 0) | ((state & SDL_BUTTON_RMASK) ? 2 : 0) |
         ((state & SDL_BUTTON_MMASK) ? 4 : 0);
}

int ShiftOf(Uint16 mod) {
  return ((mod & KMOD_SHIFT) ? kShiftKey : 0) | ((mod & KMOD_CTRL) ? kCtrlKey : 0) |
         ((mod & KMOD_ALT) ? kAltKey : 0);
}

int ShiftState() { return ShiftOf(SDL_GetModState()); }

// Keys by their meaning in the keyboard's layout, as the user sees them.
Key KeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_c: return Key::C;
    case SDLK_q: return Key::Q;
    case SDLK_s: return Key::S;
    case SDLK_w: return Key::W;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Return;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_F11: return Key::F11;
    case SDLK_v: return Key::V;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    default: return Key::Other;
  }
}

void SetIcon(SDL_Window* window) {
  // SDL only reads the pixels while setting the icon.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint32_t*>(kIconPixels), kIconSize, kIconSize, 32,
      kIconSize * static_cast<int>(sizeof(std::uint32_t)), SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// The density of the window's display: the one the user set for the X
// desktop (Xft.dpi), else the one SDL measures; 0 when neither is known.
float DisplayDpi(SDL_Window* window) {
  if (const float dpi = XftDpi(window); dpi > 0) return dpi;
  float dpi = 0;
  if (SDL_GetDisplayDPI(SDL_GetWindowDisplayIndex(window), &dpi, nullptr, nullptr) != 0) dpi = 0;
  return dpi;
}

// Sizes the hidden window for its display at the scale asked for, else the
// one the display's density calls for, lowered until the window with the
// window manager's frame fits the display's usable area (the screen less
// panels), and centres it there, frame included.
void FitToDisplay(SDL_Window* window, int width, int height, int asked) {
  const int side = std::max(width, height);
  SDL_Rect usable{0, 0, side, side};
  const bool known = SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &usable) == 0;
  if (!known) usable = {0, 0, side, side};
  const FrameExtents frame = ExpectedFrame(window);
  const int room = usable.w - frame.Left - frame.Right;
  const int roomHeight = usable.h - frame.Top - frame.Bottom;
  const int scale = asked > 0 ? FitScale(asked, room, roomHeight, side)
                              : ScaleForDisplay(DisplayDpi(window), room, roomHeight, side);
  SDL_SetWindowSize(window, width * scale, height * scale);
  if (known) {
    SDL_SetWindowPosition(window, usable.x + frame.Left + (room - width * scale) / 2,
                          usable.y + frame.Top + (roomHeight - height * scale) / 2);
  }
}

// Starts SDL's video on a display that shows windows; false with the reason
// in error when there is none.
bool StartVideo(std::string& error) {
  // A plain X11/Wayland framebuffer: through OpenGL, SDL would re-create the
  // window and a present could wait for the display's vertical blank.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A picture that moves by itself is no reason to keep the screen awake.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Only drivers that show a window; SDL_VIDEODRIVER in the environment
  // still wins over this default.
  const std::string drivers = DisplayDrivers();
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);

  IgnoreLostSendEventErrors();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = NoDisplayReason();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (IsHeadlessDriver(driver)) {
    error = std::string("no display (SDL's \"") + (driver ? driver : "") +
            "\" video driver shows nothing)";
    SDL_Quit();
    return false;
  }
  // Keys are read as key presses, never as typed text; this keeps input
  // methods out of the process.
  SDL_StopTextInput();
  return true;
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(const std::string& caption, int width, int height,
                                           int scale, std::string& error) {
  if (!StartVideo(error)) return nullptr;
  scale = std::clamp(scale, 0, kMaxScale);
  SDL_Window* window =
      SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                       width * std::max(scale, 1), height * std::max(scale, 1), SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  // The display, its density and the frame are known once the window
  // exists; it is still hidden, so it simply opens at the new size.
  FitToDisplay(window, width, height, scale);
  SetIcon(window);
  WatchOwnWindow(window);
  return std::unique_ptr<SdlWindow>(new SdlWindow(window, width, height));
}

std::unique_ptr<SdlWindow> SdlWindow::OpenInto(unsigned long id, int width, int height,
                                               std::string& error) {
  if (!StartVideo(error)) return nullptr;
  if (id == 0) id = RootWindowId();
  if (id == 0) {
    error = "cannot find the display's root window";
    SDL_Quit();
    return nullptr;
  }
  WatchGivenWindow(id);
  SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(id));
  if (window == nullptr || GivenWindowLost()) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", id);
    error = std::string("cannot draw into window ") + hex + ": " +
            (window == nullptr ? SDL_GetError() : "it does not exist");
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  auto sdlWindow = std::unique_ptr<SdlWindow>(new SdlWindow(window, width, height));
  sdlWindow->foreign_ = true;
  return sdlWindow;
}

// The backing image uses the 0x00RRGGBB order, SDL's XRGB8888, which is what
// X11 and most displays hand out as the window surface: a present is a copy.
SdlWindow::SdlWindow(SDL_Window* window, int width, int height)
    : Window(width, height, PixelLayout::Xrgb, std::make_unique<TextRenderer>()),
      window_(window) {}

SdlWindow::~SdlWindow() {
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

int SdlWindow::Run() {
  while (!closed_) {
    if (foreign_ && GivenWindowLost()) {
      Close();
      break;
    }
    if (dirty_) Present();
    SDL_Event event;
    if (timerEnabled_ || framesEnabled_) {
      // Sleeps until the next event, tick or frame, whichever comes first.
      double wait = INFINITY;  // milliseconds
      if (timerEnabled_) {
        const std::uint64_t now = SDL_GetTicks64();
        wait = now >= nextTick_ ? 0 : static_cast<double>(nextTick_ - now);
      }
      if (framesEnabled_) wait = std::min(wait, std::max(0.0, nextFrame_ - Milliseconds()));
      if (wait <= 0) {
        TickIfDue();
        FrameIfDue();
        continue;
      }
      if (SDL_WaitEventTimeout(&event, static_cast<int>(std::ceil(wait))) == 1) Dispatch(event);
    } else if (SDL_WaitEvent(&event) == 1) {
      // With the timer off nothing happens until an event arrives, so the
      // wait has no deadline and the process is not woken at all.
      Dispatch(event);
    } else {
      std::fprintf(stderr, "markvidd: waiting for events failed: %s\n", SDL_GetError());
      return 1;
    }
  }
  return 0;
}

void SdlWindow::Show() {
  if (closed_ || shown_) return;
  shown_ = true;
  if (!foreign_) SDL_ShowWindow(window_);
  dirty_ = true;
}

void SdlWindow::DoEvents() {
  // Only what is queued now: a stream of pointer moves cannot keep a status
  // text waiting.
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    Dispatch(event);
  }
  TickIfDue();
  if (dirty_) Present();
}

void SdlWindow::Refresh() { Present(); }

float SdlWindow::TimeOfDay() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto whole = floor<seconds>(now);
  const std::time_t time = system_clock::to_time_t(whole);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &time);
#else
  localtime_r(&time, &local);
#endif
  const double sinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                               duration<double>(now - whole).count();
  return static_cast<float>(sinceMidnight);
}

void SdlWindow::SetClipboardText(const std::string& text) {
  if (SDL_SetClipboardText(text.c_str()) != 0) {
    std::fprintf(stderr, "markvidd: cannot copy to the clipboard: %s\n", SDL_GetError());
  }
}

void SdlWindow::SetFullScreen(bool on) {
  if (closed_ || foreign_ || on == FullScreen()) return;
  if (ownFullScreen_ || (on && !HasWindowManager(window_))) {
    // Nobody would act on SDL's request (SDL would lay the surface out for
    // the display while the window kept its size): without a window manager
    // the window covers the display by itself, as nothing frames it.
    SetOwnFullScreen(on);
  } else if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::fprintf(stderr, "markvidd: cannot %s full screen: %s\n", on ? "enter" : "leave",
                 SDL_GetError());
  }
  wholeSurface_ = true;
  dirty_ = true;
}

void SdlWindow::SetOwnFullScreen(bool on) {
  if (on) {
    SDL_Rect display{};
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &display) != 0) {
      std::fprintf(stderr, "markvidd: cannot enter full screen: %s\n", SDL_GetError());
      return;
    }
    SDL_GetWindowPosition(window_, &restore_.x, &restore_.y);
    SDL_GetWindowSize(window_, &restore_.w, &restore_.h);
    SDL_SetWindowPosition(window_, display.x, display.y);
    SDL_SetWindowSize(window_, display.w, display.h);
    SDL_RaiseWindow(window_);
  } else {
    SDL_SetWindowSize(window_, restore_.w, restore_.h);
    SDL_SetWindowPosition(window_, restore_.x, restore_.y);
  }
  ownFullScreen_ = on;
}

bool SdlWindow::FullScreen() const {
  return ownFullScreen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlWindow::TimerChanged() {
  if (timerEnabled_) nextTick_ = SDL_GetTicks64() + kTimerInterval;
}

double SdlWindow::Milliseconds() const {
  return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

void SdlWindow::FramesChanged() {
  if (!framesEnabled_) return;
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  const int refresh =
      display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
  framePeriod_ = 1000.0 / (refresh > 0 ? refresh : kDefaultRefresh);
  nextFrame_ = Milliseconds();
  lastFrame_ = -1;
}

void SdlWindow::FrameIfDue() {
  if (!framesEnabled_ || closed_ || inFrame_) return;
  const double now = Milliseconds();
  if (now < nextFrame_) return;
  const double seconds = lastFrame_ < 0 ? 0 : std::min((now - lastFrame_) / 1000, kLongestFrame);
  lastFrame_ = now;
  // The same rhythm as the timer's: a late frame keeps it, a stall restarts it.
  nextFrame_ += framePeriod_;
  if (nextFrame_ <= now) nextFrame_ = now + framePeriod_;
  inFrame_ = true;
  if (handlers_.Frame) handlers_.Frame(seconds);
  inFrame_ = false;
}

void SdlWindow::TickIfDue() {
  if (!timerEnabled_ || closed_ || inTick_) return;
  const std::uint64_t now = SDL_GetTicks64();
  if (now < nextTick_) return;
  // Keep the 50 ms rhythm when a tick is a little late; after a longer stall
  // run one tick only and start the rhythm again from now, so missed ticks
  // never pile up.
  nextTick_ += kTimerInterval;
  if (nextTick_ <= now) nextTick_ = now + kTimerInterval;
  inTick_ = true;
  if (handlers_.Timer) handlers_.Timer();
  inTick_ = false;
}

void SdlWindow::Dispatch(const SDL_Event& event) {
  // Destroyed by another client: the program ends as a close ends it.
  if (OwnWindowDestroyed(event)) {
    Close();
    return;
  }
  const Uint32 id = SDL_GetWindowID(window_);
  switch (event.type) {
    case SDL_QUIT:  // also what SIGINT and SIGTERM become
      Close();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != id) break;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        Close();
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        wholeSurface_ = true;
        dirty_ = true;
      }
      break;
    case SDL_MOUSEBUTTONDOWN: {
      if (closed_ || event.button.windowID != id || !handlers_.MouseDown) break;
      const DrawingPoint at = ToDrawingArea(event.button.x, event.button.y);
      handlers_.MouseDown(ButtonOf(event.button.button), ShiftState(), static_cast<float>(at.X),
                          static_cast<float>(at.Y));
      break;
    }
    case SDL_MOUSEMOTION: {
      if (closed_ || event.motion.windowID != id || !handlers_.MouseMove) break;
      // SDL reports a pointer that has just left the window (also by the
      // window shrinking under it, as when full screen ends) at the window's
      // nearest edge; once the window has lost the pointer such a move is
      // outside the drawing area.
      const DrawingPoint at = SDL_GetMouseFocus() == window_
                                  ? ToDrawingArea(event.motion.x, event.motion.y)
                                  : DrawingPoint{-1, -1};
      handlers_.MouseMove(ButtonsHeld(event.motion.state), ShiftState(), static_cast<float>(at.X),
                          static_cast<float>(at.Y));
      break;
    }
    case SDL_KEYDOWN:
      if (closed_ || event.key.windowID != id || event.key.repeat || !handlers_.KeyDown) break;
      handlers_.KeyDown(KeyOf(event.key.keysym.sym), ShiftOf(event.key.keysym.mod));
      break;
    case SDL_DROPFILE: {
      // The path is SDL's to free, whoever takes it.
      const std::string path = event.drop.file ? event.drop.file : "";
      SDL_free(event.drop.file);
      if (!closed_ && !path.empty() && FileDropped) FileDropped(path);
      break;
    }
    case SDL_DROPTEXT:
      // Dragged text (a drag that offers no file) is not taken, but its copy
      // is ours to free all the same.
      SDL_free(event.drop.file);
      break;
    default:
      break;
  }
}

DrawingPoint SdlWindow::ToDrawingArea(int x, int y) const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  const PixelView view = PixelsOf(BackingDC());
  return MapPointer(FitDrawingArea(width, height, view.width, view.height), x, y);
}

void SdlWindow::Close() {
  if (closed_) return;
  // The window goes at once, even in the middle of a build; the build then
  // runs to its end without showing anything and Run returns.
  closed_ = true;
  if (!foreign_) SDL_HideWindow(window_);
}

void SdlWindow::Present() {
  if (closed_ || !shown_ || (foreign_ && GivenWindowLost())) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  const PixelView view = PixelsOf(BackingDC());
  const Letterbox box = FitDrawingArea(surface->w, surface->h, view.width, view.height);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;

  if (surface->format->format == SDL_PIXELFORMAT_RGB888) {
    // The backing image's own order: scaled straight into the surface.
    if (wholeSurface_) SDL_FillRect(surface, nullptr, 0);
    DrawLetterboxed(view, box, static_cast<std::uint32_t*>(surface->pixels), surface->w,
                    surface->h, surface->pitch / static_cast<int>(sizeof(std::uint32_t)));
  } else {
    // Any other surface: scaled into an image of the backing image's order,
    // then converted as a whole.
    staging_.assign(static_cast<std::size_t>(surface->w) * surface->h, 0);
    DrawLetterboxed(view, box, staging_.data(), surface->w, surface->h, surface->w);
    SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB888, staging_.data(),
                      surface->w * static_cast<int>(sizeof(std::uint32_t)),
                      surface->format->format, surface->pixels, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);

  // Once the border is black on the screen, only the picture changes.
  SDL_Rect picture{box.Left, box.Top, view.width * box.Scale, view.height * box.Scale};
  SDL_Rect visible{};
  const SDL_Rect whole{0, 0, surface->w, surface->h};
  if (wholeSurface_ || !SDL_IntersectRect(&picture, &whole, &visible)) {
    SDL_UpdateWindowSurface(window_);
  } else {
    SDL_UpdateWindowSurfaceRects(window_, &visible, 1);
  }
  wholeSurface_ = false;
  dirty_ = false;
}
