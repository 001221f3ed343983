// X11ErrorHandler: keeps harmless X errors, which SDL's X11 backend can
// cause at a close or after its window was destroyed by someone else, from
// ending the program with code 1, and tells the window when that happened.
#pragma once

struct SDL_Window;
union SDL_Event;

// SDL wakes its own wait for events by sending an event to the window over a
// second connection to the X server. When the window is destroyed while such
// an event is still on its way, the server answers with BadWindow, which
// reaches Xlib as SDL closes that connection at shutdown; Xlib's default
// handler then prints the error and exits with code 1. This installs a
// handler that drops BadWindow errors of SendEvent requests (the program
// sends none itself) and passes every other error on to the handler that was
// there before. Call it before SDL_Init: SDL's own handler passes errors on
// to it and puts it back at shutdown. Does nothing in a build without X11.
void IgnoreLostSendEventErrors();

// The window the program draws into may be destroyed under it by another
// client: its own by `xdotool windowclose`, one it was given as a screen
// saver at any moment. SDL does not notice and goes on using it, and each
// of its requests on the window then fails with BadWindow or BadDrawable.
// From a watch on, those errors about the watched window are dropped (no
// live window gives them) and mark it as lost.

// As a screen saver the program draws into a window someone else owns:
// watches window `id`. Call after IgnoreLostSendEventErrors.
void WatchGivenWindow(unsigned long id);
// True once an error has said that the watched window is gone.
bool GivenWindowLost();

// Watches `window`, SDL's own, and has SDL pass X events on as
// SDL_SYSWMEVENT, so that OwnWindowDestroyed sees the window's
// DestroyNotify. Does nothing unless SDL runs on X11.
void WatchOwnWindow(SDL_Window* window);
// Whether the watched window is gone: `event` is its DestroyNotify, or a
// request on it has met one of the errors above.
bool OwnWindowDestroyed(const SDL_Event& event);
