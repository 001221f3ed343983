// ProgramOptions: the window program's command line.
//   markvidd [--seed SECONDS [--click-y Y] | --open FILE] [--scale N] [--auto [SECONDS]]
//            [--fly] [--root | --window-id ID] [--help] [--version]
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

struct ProgramOptions {
  std::optional<float> Seed;    // for the next click, or for the startup landscape
  std::optional<float> ClickY;  // with Seed: build that landscape at startup
  std::string OpenPath;         // --open: show the landscape saved in this file
  int Scale = 0;                // 1 ... kMaxScale; 0: from the display's density
  // Seconds between landscapes when the program runs by itself; 0: it
  // waits for clicks.
  int AutoSeconds = 0;
  // As a screen saver: draw into this X window (--window-id, or with --root
  // XSCREENSAVER_WINDOW or the root window), which implies the self-running
  // mode. 0: a window of the program's own.
  unsigned long IntoWindow = 0;
  bool Root = false;  // --root: IntoWindow is to be found when the display is open
  bool Fly = false;   // the self-running mode flies over the landscapes
  bool Help = false;
  bool Version = false;
};

// The seconds between landscapes when --auto names none, and the most.
constexpr int kDefaultAutoSeconds = 30;
constexpr int kMaxAutoSeconds = 86400;

// Parses the arguments after the program name, as CommandLine.h reads
// options and numbers (the render tool reads its own the same way); a later
// option overrides an earlier one. xscreensaver's spelling with one dash
// (-root, -window-id) is read as well. `screensaverWindow` is the value of
// XSCREENSAVER_WINDOW (nullptr when unset), which --root draws into when it
// is set. Throws UsageError.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args,
                                   const char* screensaverWindow = nullptr);

// The text of --help: the options and the keys.
extern const char* const kProgramUsage;
