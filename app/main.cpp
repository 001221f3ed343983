// markvidd: reads the command line, opens the real window, runs Form1's
// startup (and the landscape the command line names) and then the event
// loop until the window is closed.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "Form1.h"
#include "NumberText.h"
#include "ProgramOptions.h"
#include "RenderLandscape.h"
#include "SaveLandscape.h"
#include "SdlWindow.h"

namespace {

constexpr const char* kProgramName = "markvidd";
constexpr int kUsageFailure = 2;

// One line on stdout, at once: whoever reads it may be waiting for it.
void PrintLine(const std::string& line) {
  std::fputs((line + '\n').c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  ProgramOptions options;
  try {
    options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, e.what());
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
  auto window = SdlWindow::Open("Markvidd", kWindowSide, kWindowSide, options.Scale, error);
  if (!window) {
    std::fprintf(stderr, "%s: cannot open the window: %s\n", kProgramName, error.c_str());
    return 1;
  }
  Form1 form(*window);
  // Every landscape names the command that renders it again; one finished
  // after the window was closed was never seen.
  form.Built = [&window](float seed, float ClickY) {
    if (!window->Closed()) PrintLine(ReplayCommand(seed, ClickY));
  };
  form.SaveFiles = [](float seed, float ClickY) -> std::optional<std::string> {
    try {
      const SavedLandscape saved = SaveLandscape(seed, ClickY, PicturesFolder());
      for (const std::string& path : saved.Paths) PrintLine(path);
      return saved.Name;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: cannot save the landscape: %s\n", kProgramName, e.what());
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
