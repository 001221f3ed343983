// CommandLine: how the programs read their command lines, so that the
// window and the render tool take options, numbers and counts alike and say
// what is wrong in the same words.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A command line a program cannot run; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option as given, in the order given.
struct GivenOption {
  std::string Name;   // "--seed"
  std::string Value;  // empty for a flag
};

// Reads the arguments after the program name. Flags take no value; the
// other options take theirs after "=" (--seed=120.5) or as the next
// argument, which must not start with "--". Throws UsageError for an
// unknown option, an argument that is no option, a missing value, or a
// flag given a value.
std::vector<GivenOption> ReadOptions(const std::vector<std::string>& args,
                                     std::initializer_list<std::string_view> flags,
                                     std::initializer_list<std::string_view> valued);

// The option's value as a finite single-precision number (ParseNumber).
float OptionNumber(const GivenOption& option);

// Digits only, as an int; false when they are none or too many for an int.
bool ParseDigits(std::string_view text, int& value);

// The option's value as a whole number in min ... max.
int OptionCount(const GivenOption& option, int min, int max);
