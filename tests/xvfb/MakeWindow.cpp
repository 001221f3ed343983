// MakeWindow: makes and maps a plain window of the given size, as a screen
// saver's host does (black, like xscreensaver's), prints its id (0x hex) and keeps it until killed.
// Usage: MakeWindow <width> <height>; uses $DISPLAY.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: MakeWindow <width> <height>\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("MakeWindow: cannot open the display\n", stderr);
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(
      display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(std::atoi(argv[1])),
      static_cast<unsigned>(std::atoi(argv[2])), 0, BlackPixel(display, screen),
      BlackPixel(display, screen));
  XStoreName(display, window, "MakeWindow");
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != MapNotify);
  std::printf("0x%lx\n", window);
  std::fflush(stdout);
  // The window lives as long as this connection; a signal ends both.
  for (;;) pause();
}
