// markvidd: reads the command line, opens the real window (or, as a screen
// saver, takes the one it is given), runs Form1's startup (and the
// landscape the command line names, and the self-running mode) and then the
// event loop until the window is closed or the program is told to end.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "AutoMode.h"
#include "DrawingArea.h"
#include "Form1.h"
#include "MessageText.h"
#include "NumberText.h"
#include "OpenLandscape.h"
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
    options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc),
                                  std::getenv("XSCREENSAVER_WINDOW"));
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
  // A file that cannot be shown is said before any window opens.
  std::optional<LandscapeToShow> opened;
  if (!options.OpenPath.empty()) {
    try {
      opened = LandscapeToShowFrom(options.OpenPath);
    } catch (const std::runtime_error& e) {
      PrintError(e.what());
      return kUsageFailure;
    }
  }
  // A reader of stdout that went away must not end the program with the
  // next line it prints.
  std::signal(SIGPIPE, SIG_IGN);

  std::string error;
  // As a screen saver, the window is one xscreensaver (or whoever started
  // the program) already has on the screen.
  auto window = options.IntoWindow != 0 || options.Root
                    ? SdlWindow::OpenInto(options.IntoWindow, kDrawingSide, kDrawingSide, error)
                    : SdlWindow::Open("Markvidd", kDrawingSide, kDrawingSide, options.Scale, error);
  if (!window) {
    PrintError("cannot open the window: " + error);
    return kFailure;
  }
  // After the window is open: SDL has given SIGINT and SIGTERM the close.
  RemoveUnfinishedSavesOnSignals();
  Form1 form(*window);
  // Every landscape names the command that renders it again; one finished
  // after the window was closed was never seen.
  // In the fly view the line renders the frame on the screen (and Ctrl+C
  // copies the frame's command later on).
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
  // A file dropped onto the window shows its landscape, or one line says why not.
  window->FileDropped = [&form](const std::string& path) {
    try {
      const LandscapeToShow dropped = LandscapeToShowFrom(path);
      form.BuildLandscape(dropped.Seed, dropped.ClickY);
    } catch (const std::runtime_error& e) {
      PrintError(e.what());
    }
  };
  form.Load();
  if (opened) {
    form.BuildLandscape(opened->Seed, opened->ClickY);
  } else if (options.Seed && options.ClickY) {
    form.BuildLandscape(*options.Seed, *options.ClickY);
  } else if (options.Seed) {
    form.NextSeed = options.Seed;
  }
  std::optional<AutoMode> autoMode;
  if (options.AutoSeconds > 0) {
    autoMode.emplace(form, options.AutoSeconds, std::random_device{}());
    autoMode->Start(options.Fly);
  }
  return window->Run();
}
