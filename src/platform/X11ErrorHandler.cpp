// X11ErrorHandler: the Xlib error handler under SDL's X11 backend.
#include "X11ErrorHandler.h"

#ifdef MARKVIDD_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

XErrorHandler previousHandler = nullptr;
XID givenWindow = 0;
bool givenWindowLost = false;

int HandleError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  if (givenWindow != 0 && error->resourceid == givenWindow &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    givenWindowLost = true;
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
  givenWindow = static_cast<XID>(id);
  givenWindowLost = false;
}

bool GivenWindowLost() { return givenWindowLost; }
#else
void IgnoreLostSendEventErrors() {}
void WatchGivenWindow(unsigned long) {}
bool GivenWindowLost() { return false; }
#endif
