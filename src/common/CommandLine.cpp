// Reading options, numbers and counts from a command line.
#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "NumberText.h"

namespace {

bool Among(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<GivenOption> ReadOptions(const std::vector<std::string>& args,
                                     std::initializer_list<std::string_view> flags,
                                     std::initializer_list<std::string_view> valued) {
  std::vector<GivenOption> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const std::size_t equals = name.find('=');
        name.starts_with("--") && equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name.resize(equals);
    }
    if (Among(name, flags)) {
      if (inlineValue) throw UsageError(name + " takes no value");
      given.push_back({name, ""});
      continue;
    }
    if (!Among(name, valued)) {
      if (!name.starts_with("-")) throw UsageError("unexpected argument '" + args[i] + "'");
      throw UsageError("unknown option '" + name + "' (see --help)");
    }
    if (inlineValue) {
      given.push_back({name, *inlineValue});
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      given.push_back({name, args[++i]});
    } else {
      throw UsageError("missing value for " + name);
    }
  }
  return given;
}

float OptionNumber(const GivenOption& option) {
  NumberError error = NumberError::None;
  const std::optional<float> value = ParseNumber(option.Value, &error);
  if (error == NumberError::OutOfRange) {
    throw UsageError(option.Name + ": " + option.Value + " is out of range for single precision");
  }
  if (!value) throw UsageError(option.Name + ": '" + option.Value + "' is not a number");
  return *value;
}

bool ParseDigits(std::string_view text, int& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

int OptionCount(const GivenOption& option, int min, int max) {
  const std::string& text = option.Value;
  int value = 0;
  const bool digits =
      !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) throw UsageError(option.Name + ": '" + text + "' is not a whole number");
  // Digits too many for an int are out of range all the same.
  if (!ParseDigits(text, value) || value < min || value > max) {
    throw UsageError(option.Name + ": " + text + " is out of range: it must be " +
                     std::to_string(min) + " ... " + std::to_string(max));
  }
  return value;
}
