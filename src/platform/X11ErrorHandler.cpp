// X11ErrorHandler: the Xlib error handler under SDL's X11 backend.
#include "X11ErrorHandler.h"

#ifdef MARKVIDD_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

XErrorHandler previousHandler = nullptr;

int HandleError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return previousHandler(display, error);
}

}  // namespace

void IgnoreLostSendEventErrors() {
  // Installed once: a second call must not make the handler its own
  // predecessor.
  if (previousHandler != nullptr) return;
  previousHandler = XSetErrorHandler(HandleError);
}
#else
void IgnoreLostSendEventErrors() {}
#endif
