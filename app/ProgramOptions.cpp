// Parsing and checking of the window program's command line.
#include "ProgramOptions.h"

#include "Letterbox.h"

const char* const kProgramUsage =
    "usage: markvidd [--seed SECONDS [--click-y Y] | --open FILE] [--scale N]\n"
    "\n"
    "Makes random landscapes; a click builds one, the pointer steers it.\n"
    "  --seed SECONDS  the next click uses this seed instead of the time of day\n"
    "  --click-y Y     with --seed: build that landscape at startup, as a click\n"
    "                  at height Y would (the line a click prints, as options)\n"
    "  --open FILE     show the landscape saved in FILE (a picture or heightmap\n"
    "                  saved with S, or a PNG, EXR or JSON file of\n"
    "                  markvidd-render); a file dropped onto the window does the\n"
    "                  same\n"
    "  --scale N       show the picture N times as large, 1 ... 8 (default: from\n"
    "                  the display's density)\n"
    "  --help          this text\n"
    "  --version       the program's version\n"
    "\n"
    "Keys:\n"
    "  S               save the picture and its heightmap in the pictures folder\n"
    "  Ctrl+C          copy the command that renders the picture\n"
    "  F11, Alt+Enter  full screen on and off; Escape leaves it\n"
    "  Ctrl+Q, Ctrl+W  quit\n";

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions options;
  for (const GivenOption& option : ReadOptions(args, {"--help", "-h", "--version"},
                                               {"--seed", "--click-y", "--scale", "--open"})) {
    if (option.Name == "--help" || option.Name == "-h") {
      options.Help = true;
    } else if (option.Name == "--version") {
      options.Version = true;
    } else if (option.Name == "--seed") {
      options.Seed = OptionNumber(option);
    } else if (option.Name == "--click-y") {
      options.ClickY = OptionNumber(option);
    } else if (option.Name == "--open") {
      if (option.Value.empty()) throw UsageError("missing value for --open");
      options.OpenPath = option.Value;
    } else {
      options.Scale = OptionCount(option, 1, kMaxScale);
    }
  }
  if (options.Help || options.Version) return options;
  if (!options.OpenPath.empty() && options.Seed) {
    throw UsageError("--open and --seed both name a landscape: give one of them");
  }
  if (options.ClickY && !options.Seed) {
    throw UsageError("--click-y needs --seed SECONDS (see --help)");
  }
  return options;
}
