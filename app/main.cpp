// markvidd: opens the real window, runs Form1's startup and then the event
// loop until the window is closed.
#include <cstdio>
#include <string>

#include "Form1.h"
#include "SdlWindow.h"

int main() {
  std::string error;
  auto window = SdlWindow::Open("Markvidd", 573, 573, error);
  if (!window) {
    std::fprintf(stderr, "markvidd: cannot open the window: %s\n", error.c_str());
    return 1;
  }
  Form1 form(*window);
  form.Load();
  return window->Run();
}
