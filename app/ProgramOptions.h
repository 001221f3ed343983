// ProgramOptions: the window program's command line.
//   markvidd [--seed SECONDS [--click-y Y] | --open FILE] [--scale N] [--help] [--version]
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
  bool Help = false;
  bool Version = false;
};

// Parses the arguments after the program name, as CommandLine.h reads
// options and numbers (the render tool reads its own the same way); a later
// option overrides an earlier one. Throws UsageError.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

// The text of --help: the options and the keys.
extern const char* const kProgramUsage;
