// Shortest round-trip formatting and strict parsing of single-precision numbers.
#include "NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional fraction (at least one digit in
// all), optional exponent with at least one digit.
bool IsDecimal(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

}  // namespace

std::string NumberText(float value) {
  // Nine significant digits always read back; find the fewest that do.
  char text[48];
  int digits = 1;
  for (; digits < 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
  // Plain notation for everyday magnitudes (seeds, pixel rows), with as many
  // decimals as those digits need; scientific notation otherwise.
  const int exponent = value == 0 ? 0 : std::atoi(std::strchr(text, 'e') + 1);
  if (exponent >= -4 && exponent < 15) {
    const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
  }
  return text;
}

std::optional<float> ParseNumber(std::string_view text, NumberError* error) {
  const auto fail = [&](NumberError why) -> std::optional<float> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!IsDecimal(text)) return fail(NumberError::NotANumber);
  const std::string copy(text);
  errno = 0;
  const float value = std::strtof(copy.c_str(), nullptr);
  // ERANGE also reports underflow to a tiny or zero value, which is fine.
  if (std::isinf(value)) return fail(NumberError::OutOfRange);
  if (error) *error = NumberError::None;
  return value;
}

std::string ReplayCommand(float seed, float clickY) {
  return "markvidd-render --seed " + NumberText(seed) + " --click-y " + NumberText(clickY) +
         " --png landscape.png";
}
