// Percentage formatting for the progress texts.
#include "Status.h"

#include <cmath>
#include <cstdint>

std::string PercentText(double fraction) {
  const double percent = fraction * 100.0;
  const double whole = std::copysign(std::floor(std::fabs(percent) + 0.5), percent);
  return std::to_string(static_cast<std::int64_t>(whole)) + "%";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(text.substr(start, at - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}
