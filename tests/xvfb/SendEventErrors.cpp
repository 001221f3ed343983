// SendEventErrors: makes one X error under the program's error handler and
// exits as that handler lets it. Usage: SendEventErrors lost|other; uses
// $DISPLAY. "lost" sends an event, over a second connection, to a window the
// first one has just destroyed (what SDL's wakeup does at a close); "other"
// maps that destroyed window, an error that must still end the process.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include "X11ErrorHandler.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "lost") != 0 && std::strcmp(argv[1], "other") != 0)) {
    std::fprintf(stderr, "usage: SendEventErrors lost|other\n");
    return 2;
  }
  IgnoreLostSendEventErrors();
  Display* owner = XOpenDisplay(nullptr);
  Display* sender = XOpenDisplay(nullptr);
  if (owner == nullptr || sender == nullptr) {
    std::fprintf(stderr, "SendEventErrors: cannot open the display\n");
    return 1;
  }
  const Window window = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(owner, window);
  XSync(owner, False);
  if (std::strcmp(argv[1], "lost") == 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(sender, "WM_PROTOCOLS", False);
    event.xclient.format = 8;
    XSendEvent(sender, window, False, NoEventMask, &event);
  } else {
    XMapWindow(sender, window);
  }
  // The error arrives here, as it does when SDL closes its connection.
  XSync(sender, False);
  XCloseDisplay(sender);
  XCloseDisplay(owner);
  return 0;
}
