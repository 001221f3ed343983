// X11ErrorHandler: keeps one harmless X error, which SDL's X11 backend can
// cause at a close, from ending the program with code 1.
#pragma once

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

// As a screen saver the program draws into a window someone else owns,
// which may be destroyed under it at any moment: from this call on, a
// BadWindow or BadDrawable error about window `id` marks it as lost instead
// of ending the program. Call after IgnoreLostSendEventErrors.
void WatchGivenWindow(unsigned long id);
// True once an error has said that the watched window is gone.
bool GivenWindowLost();
