// markvidd: reads the command line, opens the real window, runs Form1's
// startup (and the landscape the command line names) and then the event
// loop until the window is closed.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "DrawingArea.h"
#include "Form1.h"
#include "MessageText.h"
#include "ProgramOptions.h"
#include "SaveLandscape.h"
#include "SdlWindow.h"
#include "StandardDescriptors.h"

namespace {

constexpr const char* kProgramName = "markvidd";
constexpr int kUsageFailure = 2;
constexpr int kFailure = 1;

// One line on stdout, at once: whoever reads it may be waiting for it.
void PrintLine(const std::string& line) {
  std::fputs((line + '\n').c_str(), stdout);
  std::fflush(stdout);
}

// One line on stderr; whatever came from the command line or the user's
// files is escaped, so it cannot break the line or control the terminal.
void PrintError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, EscapeControls(message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenClosedStandardDescriptors()) return kFailure;
  ProgramOptions options;
  try {
    options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    PrintError(e.what());
    return kUsageFailure;
  }
  if (options.Help) {
    std::fputs(kProgramUsage, stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("%s %s\n", kProgramName, MARKVIDD_VERSION);
    return 0;
  }
  // A reader of stdout that went away must not end the program with the
  // next line it prints.
  std::signal(SIGPIPE, SIG_IGN);

  std::string error;
  auto window = SdlWindow::Open("Markvidd", kDrawingSide, kDrawingSide, options.Scale, error);
  if (!window) {
    PrintError("cannot open the window: " + error);
    return kFailure;
  }
  // After the window is open: SDL has given SIGINT and SIGTERM the close.
  RemoveUnfinishedSavesOnSignals();
  Form1 form(*window);
  // Every landscape names the command that renders it again; one finished
  // after the window was closed was never seen.
  // In the fly view the line renders the frame on the screen.
  form.Built = [&window, &form](float, float) {
    if (!window->Closed()) PrintLine(form.ScreenCommand());
  };
  form.SaveFiles = [](float seed, float ClickY) -> std::optional<std::string> {
    try {
      const SavedLandscape saved = SaveLandscape(seed, ClickY, PicturesFolder());
      for (const std::string& path : saved.Paths) PrintLine(EscapeControls(path));
      return saved.Name;
    } catch (const std::exception& e) {
      PrintError(std::string("cannot save the landscape: ") + e.what());
      return std::nullopt;
    }
  };
  form.Load();
  if (options.Seed && options.ClickY) {
    form.BuildLandscape(*options.Seed, *options.ClickY);
  } else if (options.Seed) {
    form.NextSeed = options.Seed;
  }
  return window->Run();
}
