// X11Desktop: the window manager's presence and frame, read from the root
// window's and the window's properties.
#include "X11Desktop.h"

#include <SDL.h>

#ifdef MARKVIDD_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace {

// How long a window manager may take to say how thick its frame is.
constexpr auto kFrameAnswerWait = std::chrono::milliseconds(250);
constexpr auto kFramePoll = std::chrono::milliseconds(5);

bool X11Of(SDL_Window* window, Display*& display, ::Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return true;
}

// The window a property of type WINDOW names, or 0.
::Window WindowProperty(Display* display, ::Window of, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  ::Window found = 0;
  if (XGetWindowProperty(display, of, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1) {
    found = static_cast<::Window>(reinterpret_cast<unsigned long*>(data)[0]);
  }
  if (data != nullptr) XFree(data);
  return found;
}

// _NET_FRAME_EXTENTS (left, right, top, bottom) once the window has it.
bool ReadFrame(Display* display, ::Window xwindow, Atom property, FrameExtents& frame) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, xwindow, property, 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 4) {
    const long* values = reinterpret_cast<long*>(data);
    frame = {static_cast<int>(values[0]), static_cast<int>(values[1]),
             static_cast<int>(values[2]), static_cast<int>(values[3])};
    found = true;
  }
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

bool HasWindowManager(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return false;
  // The convention's proof of life: the root names a window that names
  // itself in the same property; a manager that died leaves a stale id.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const ::Window root = DefaultRootWindow(display);
  const ::Window child = WindowProperty(display, root, check);
  return child != 0 && WindowProperty(display, child, check) == child;
}

FrameExtents ExpectedFrame(SDL_Window* window) {
  FrameExtents frame;
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, display, xwindow) || !HasWindowManager(window)) return frame;
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  if (ReadFrame(display, xwindow, extents, frame)) return frame;

  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = xwindow;
  request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(display);
  // Polled rather than waited for as an event: the events on this
  // connection are SDL's.
  const auto deadline = std::chrono::steady_clock::now() + kFrameAnswerWait;
  while (std::chrono::steady_clock::now() < deadline) {
    XSync(display, False);
    if (ReadFrame(display, xwindow, extents, frame)) return frame;
    std::this_thread::sleep_for(kFramePoll);
  }
  return FrameExtents{};
}

unsigned long RootWindowId() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const unsigned long root = DefaultRootWindow(display);
  XCloseDisplay(display);
  return root;
}
#else
unsigned long RootWindowId() { return 0; }
bool HasWindowManager(SDL_Window*) { return false; }
FrameExtents ExpectedFrame(SDL_Window*) { return FrameExtents{}; }
#endif
