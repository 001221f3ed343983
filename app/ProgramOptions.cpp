// Parsing and checking of the window program's command line.
#include "ProgramOptions.h"

#include "Letterbox.h"

const char* const kProgramUsage =
    "usage: markvidd [--seed SECONDS [--click-y Y] | --open FILE] [--scale N]\n"
    "                [--auto [SECONDS]] [--fly] [--root | --window-id ID]\n"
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
    "  --auto SECONDS  run by itself: a new landscape every SECONDS (default 30),\n"
    "                  gliding on its own; clicks and keys still work\n"
    "  --fly           with --auto: fly over the landscapes in the fly view\n"
    "  --root          as a screen saver: draw into the window xscreensaver gives\n"
    "                  (XSCREENSAVER_WINDOW), else the root window, by itself\n"
    "  --window-id ID  as a screen saver: draw into the X window ID, by itself\n"
    "  --help          this text\n"
    "  --version       the program's version\n"
    "\n"
    "Keys:\n"
    "  S               save the picture and its heightmap in the pictures folder\n"
    "  V               switch between the top view and the fly view; in the fly\n"
    "                  view the pointer (or the arrow keys) turns and flies\n"
    "  Ctrl+C          copy the command that renders the picture (in the fly\n"
    "                  view, the frame on the screen)\n"
    "  F11, Alt+Enter  full screen on and off; Escape leaves it\n"
    "  Ctrl+Q, Ctrl+W  quit\n";

namespace {

// An X window id as xscreensaver writes it: 0x... in hex, or decimal.
unsigned long WindowId(const std::string& option, const std::string& text) {
  std::size_t used = 0;
  unsigned long id = 0;
  try {
    id = std::stoul(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size() || id == 0 || text[0] == '-' || text[0] == '+') {
    throw UsageError(option + ": '" + text + "' is not a window id");
  }
  return id;
}

// xscreensaver's one-dash options and a bare --auto in the spelling the
// option reader takes.
std::vector<std::string> Normalized(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-root") {
      out.push_back("--root");
    } else if (arg == "-window-id" || arg.rfind("-window-id=", 0) == 0) {
      out.push_back("-" + arg);
    } else if (arg == "--auto" && (i + 1 == args.size() || args[i + 1].rfind("-", 0) == 0)) {
      out.push_back("--auto=" + std::to_string(kDefaultAutoSeconds));
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args,
                                   const char* screensaverWindow) {
  ProgramOptions options;
  bool windowGiven = false;
  for (const GivenOption& option :
       ReadOptions(Normalized(args), {"--help", "-h", "--version", "--root", "--fly"},
                   {"--seed", "--click-y", "--scale", "--auto", "--window-id", "--open"})) {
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
    } else if (option.Name == "--auto") {
      options.AutoSeconds = OptionCount(option, 1, kMaxAutoSeconds);
    } else if (option.Name == "--root") {
      options.Root = true;
    } else if (option.Name == "--fly") {
      options.Fly = true;
    } else if (option.Name == "--window-id") {
      options.IntoWindow = WindowId(option.Name, option.Value);
      windowGiven = true;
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
  if (options.Root && windowGiven) {
    throw UsageError("--root and --window-id name two windows: give one");
  }
  // xscreensaver starts its hacks with --root and the window to draw into
  // in XSCREENSAVER_WINDOW.
  if (options.Root && screensaverWindow != nullptr && *screensaverWindow != '\0') {
    options.IntoWindow = WindowId("XSCREENSAVER_WINDOW", screensaverWindow);
    options.Root = false;
  }
  if ((options.Root || options.IntoWindow != 0) && options.AutoSeconds == 0) {
    options.AutoSeconds = kDefaultAutoSeconds;
  }
  if (options.Fly && options.AutoSeconds == 0) {
    throw UsageError("--fly needs --auto (V switches to the fly view in the window)");
  }
  return options;
}
