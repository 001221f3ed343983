// X11Desktop: what the window manager of an X desktop does for a window,
// asked through Xlib. Apart from the window's code, since Xlib's headers name
// a type Window too. Without X11 (or on another backend) there is no window
// manager and no frame.
#pragma once

struct SDL_Window;

// True when a window manager that follows the freedesktop conventions runs
// on the window's display: one that takes windows to full screen and frames
// them.
bool HasWindowManager(SDL_Window* window);

// The thickness of the frame the window manager puts around a window.
struct FrameExtents {
  int Left = 0;
  int Right = 0;
  int Top = 0;
  int Bottom = 0;
};

// The frame the window manager will give the window, asked for before the
// window is shown (_NET_REQUEST_FRAME_EXTENTS) and waited for a short while;
// all 0 without a window manager or when it does not answer.
FrameExtents ExpectedFrame(SDL_Window* window);

// The root window of the display SDL's X11 backend uses (DISPLAY), or 0
// when it cannot be opened.
unsigned long RootWindowId();
