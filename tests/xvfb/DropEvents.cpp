// DropEvents: the real window handed the events SDL makes of a drop (begin,
// a dropped text, a dropped file, complete) frees every string that came
// with them, the text it does not take as well, and tells FileDropped the
// file's path once. Counts SDL's outstanding allocations before and after.
// Usage: DropEvents; uses $DISPLAY. Exit code 0, or one line on stderr and 1.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SdlWindow.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "DropEvents: %s\n", message.c_str());
  std::exit(1);
}

// A drop event as SDL makes one: the string is a copy of SDL's own, for
// whoever takes the event to free.
void PushDrop(SDL_EventType type, const char* text, Uint32 windowId) {
  SDL_Event event{};
  event.drop.type = type;
  event.drop.file = text != nullptr ? SDL_strdup(text) : nullptr;
  event.drop.windowID = windowId;
  if (SDL_PushEvent(&event) != 1) Fail(std::string("cannot queue a drop: ") + SDL_GetError());
}

}  // namespace

int main() {
  std::string error;
  auto window = SdlWindow::Open("DropEvents", 64, 64, 1, error);
  if (!window) Fail("cannot open the window: " + error);
  std::vector<std::string> dropped;
  window->FileDropped = [&dropped](const std::string& path) { dropped.push_back(path); };
  // The drops are addressed to the window, as SDL addresses them; it is
  // the process's only SDL window, and SDL numbers windows from 1 up.
  Uint32 id = 1;
  while (id < 16 && SDL_GetWindowFromID(id) == nullptr) ++id;
  if (SDL_GetWindowFromID(id) == nullptr) Fail("cannot find the window's SDL id");

  // SDL keeps the entries of its event queue for reuse once they are used,
  // and sets up some state at the first pumps: the count starts after that.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) PushDrop(SDL_DROPBEGIN, nullptr, id);
    window->DoEvents();
  }
  const int before = SDL_GetNumAllocations();

  const std::string path = "/folder with a space/Grüße.png";
  PushDrop(SDL_DROPBEGIN, nullptr, id);
  PushDrop(SDL_DROPTEXT, "some dragged text", id);
  PushDrop(SDL_DROPFILE, path.c_str(), id);
  PushDrop(SDL_DROPCOMPLETE, nullptr, id);
  window->DoEvents();
  const int after = SDL_GetNumAllocations();

  if (dropped != std::vector<std::string>{path}) {
    Fail("FileDropped was told " + std::to_string(dropped.size()) + " paths, not the one dropped");
  }
  if (after != before) {
    Fail(std::to_string(after - before) + " of SDL's allocations left after the drop events");
  }
  return 0;
}
