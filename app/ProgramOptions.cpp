// Parsing and checking of the window program's command line.
#include "ProgramOptions.h"

#include <charconv>

#include "Letterbox.h"
#include "NumberText.h"

const char* const kProgramUsage =
    "usage: markvidd [--seed SECONDS [--click-y Y]] [--scale N]\n"
    "\n"
    "Makes random landscapes; a click builds one, the pointer steers it.\n"
    "  --seed SECONDS  the next click uses this seed instead of the time of day\n"
    "  --click-y Y     with --seed: build that landscape at startup, as a click\n"
    "                  at height Y would (the line a click prints, as options)\n"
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

namespace {

float ParseOptionNumber(const std::string& option, const std::string& text) {
  NumberError error = NumberError::None;
  const std::optional<float> value = ParseNumber(text, &error);
  if (error == NumberError::OutOfRange) {
    throw OptionError(option + ": " + text + " is out of range for single precision");
  }
  if (!value) throw OptionError(option + ": '" + text + "' is not a number");
  return *value;
}

int ParseScale(const std::string& text) {
  int scale = 0;
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
  if (!digits || error != std::errc() || end != text.data() + text.size() || scale < 1 ||
      scale > kMaxScale) {
    throw OptionError("--scale: '" + text + "' is not a whole number 1 ... " +
                      std::to_string(kMaxScale));
  }
  return scale;
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> inlineValue;
    if (const std::size_t equals = option.find('=');
        option.starts_with("--") && equals != std::string::npos) {
      inlineValue = option.substr(equals + 1);
      option.resize(equals);
    }
    if ((option == "--help" || option == "-h" || option == "--version") && inlineValue) {
      throw OptionError(option + " takes no value");
    }
    if (option == "--help" || option == "-h") {
      options.Help = true;
      continue;
    }
    if (option == "--version") {
      options.Version = true;
      continue;
    }
    if (option != "--seed" && option != "--click-y" && option != "--scale") {
      if (!option.starts_with("-")) throw OptionError("unexpected argument '" + args[i] + "'");
      throw OptionError("unknown option '" + option + "' (see --help)");
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      value = args[++i];
    } else {
      throw OptionError("missing value for " + option);
    }
    if (option == "--seed") {
      options.Seed = ParseOptionNumber(option, value);
    } else if (option == "--click-y") {
      options.ClickY = ParseOptionNumber(option, value);
    } else {
      options.Scale = ParseScale(value);
    }
  }
  if (options.Help || options.Version) return options;
  if (options.ClickY && !options.Seed) {
    throw OptionError("--click-y needs --seed SECONDS (see --help)");
  }
  return options;
}
