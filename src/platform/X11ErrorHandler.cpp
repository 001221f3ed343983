// X11ErrorHandler: the Xlib error handler under SDL's X11 backend, and the
// watch on the program's own window.
#include "X11ErrorHandler.h"

#include <SDL.h>

#ifdef MARKVIDD_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

XErrorHandler previousHandler = nullptr;
// The program's window, 0 until WatchOwnWindow; Xlib calls the handler on
// the thread that talks to the server, which is the window's thread.
XID ownWindow = 0;
bool ownWindowLost = false;

int HandleError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  if (ownWindow != 0 && error->resourceid == ownWindow &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    ownWindowLost = true;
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

void WatchOwnWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  ownWindow = info.info.x11.window;
  ownWindowLost = false;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool OwnWindowDestroyed(const SDL_Event& event) {
  if (ownWindow == 0) return false;
  if (event.type == SDL_SYSWMEVENT && event.syswm.msg != nullptr &&
      event.syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == ownWindow) ownWindowLost = true;
  }
  return ownWindowLost;
}
#else
void IgnoreLostSendEventErrors() {}
void WatchOwnWindow(SDL_Window*) {}
bool OwnWindowDestroyed(const SDL_Event&) { return false; }
#endif
