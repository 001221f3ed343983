// X11Dpi: the density the user set for their X desktop, which is what
// desktops change when they scale (GNOME and KDE set Xft.dpi to 192 at 2x).
#pragma once

struct SDL_Window;

// Xft.dpi from the X server's resource database (the root window's
// RESOURCE_MANAGER, as xrdb sets it) of the window's display; 0 when it is
// not set, not a positive number, or the window is not on X11.
float XftDpi(SDL_Window* window);
