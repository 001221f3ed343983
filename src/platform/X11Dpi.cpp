// X11Dpi: Xft.dpi read through Xlib's resource manager. Apart from the
// window's code, since Xlib's headers name a type Window too.
#include "X11Dpi.h"

#include <SDL.h>

#ifdef MARKVIDD_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>

float XftDpi(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  const char* resources = XResourceManagerString(info.info.x11.display);
  if (resources == nullptr) return 0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return 0;
  float dpi = 0;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    char* end = nullptr;
    const double parsed = std::strtod(value.addr, &end);
    if (end != value.addr && parsed > 0 && parsed < 10000) dpi = static_cast<float>(parsed);
  }
  XrmDestroyDatabase(database);
  return dpi;
}
#else
float XftDpi(SDL_Window*) { return 0; }
#endif
