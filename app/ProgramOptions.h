// ProgramOptions: the window program's command line.
//   markvidd [--seed SECONDS [--click-y Y]] [--scale N] [--help] [--version]
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A command line the program cannot run; the message is one line.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProgramOptions {
  std::optional<float> Seed;    // for the next click, or for the startup landscape
  std::optional<float> ClickY;  // with Seed: build that landscape at startup
  int Scale = 0;                // 1 ... kMaxScale; 0: from the display's density
  bool Help = false;
  bool Version = false;
};

// Parses the arguments after the program name. Options take their value as
// the next argument (which must not start with "--") or after "="
// (--seed=120.5); a later option overrides an earlier one. Numbers are read
// as the render tool reads them. Throws OptionError.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

// The text of --help: the options and the keys.
extern const char* const kProgramUsage;
