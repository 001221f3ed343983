// X11ErrorHandler: the Xlib error handler under SDL's X11 backend, and the
// watch on the window the program draws into.
#include "X11ErrorHandler.h"

#include <SDL.h>

#ifdef MARKVIDD_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

XErrorHandler previousHandler = nullptr;
// The watched window, 0 until a watch; Xlib calls the handler on the thread
// that talks to the server, which is the window's thread.
XID watchedWindow = 0;
bool watchedWindowLost = false;

int HandleError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  if (watchedWindow != 0 && error->resourceid == watchedWindow &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    watchedWindowLost = true;
    return 0;
  }
  return previousHandler(display, error);
}

}  // namespace

void IgnoreLostSendEventErrors() {
  // Installed once: a second call must not make the handler its own
  // predecessor.
  if (previousHandler != nullptr) return;
  previousHandler = XSetErrorHandler(HandleError);
}

void WatchGivenWindow(unsigned long id) {
  IgnoreLostSendEventErrors();
  watchedWindow = static_cast<XID>(id);
  watchedWindowLost = false;
}

bool GivenWindowLost() { return watchedWindowLost; }

void WatchOwnWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  WatchGivenWindow(info.info.x11.window);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool OwnWindowDestroyed(const SDL_Event& event) {
  if (watchedWindow == 0) return false;
  if (event.type == SDL_SYSWMEVENT && event.syswm.msg != nullptr &&
      event.syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == watchedWindow) {
      watchedWindowLost = true;
    }
  }
  return watchedWindowLost;
}
#else
void IgnoreLostSendEventErrors() {}
void WatchGivenWindow(unsigned long) {}
bool GivenWindowLost() { return false; }
void WatchOwnWindow(SDL_Window*) {}
bool OwnWindowDestroyed(const SDL_Event&) { return false; }
#endif
