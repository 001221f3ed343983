// The render tool's progress line and its list of the files written.
#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "MessageText.h"
#include "Status.h"

namespace {

constexpr int kBarWidth = 24;
// Generate reports up to 50%, the coloring pass from 52% on.
constexpr int kLastGeneratingPercent = 50;
constexpr const char* kClearLine = "\r\033[K";

int TerminalColumns(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// "52%" as 52; -1 for any other text.
int PercentOf(const std::string& text) {
  if (text.size() < 2 || text.back() != '%') return -1;
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size() - 1, value);
  return error == std::errc() && end == text.data() + text.size() - 1 ? value : -1;
}

// Cuts a UTF-8 line to at most `characters` characters, never inside one: a
// byte 10xxxxxx goes on the character before it.
void CutToCharacters(std::string& line, std::size_t characters) {
  std::size_t counted = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) continue;
    if (counted == characters) {
      line.resize(at);
      return;
    }
    ++counted;
  }
}

}  // namespace

std::string BarLine(int percent, const std::string& stage, int columns) {
  const int filled = percent <= 0 ? 0 : percent >= 100 ? kBarWidth : percent * kBarWidth / 100;
  char number[16];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                     number + " " + stage;
  if (columns > 0) CutToCharacters(line, static_cast<std::size_t>(columns - 1));
  return line;
}

std::string WrittenLine(const WrittenFile& file) {
  const double bytes = static_cast<double>(file.Bytes);
  char size[64];
  if (file.Bytes < 1024) {
    std::snprintf(size, sizeof size, "%ju bytes", file.Bytes);
  } else {
    const char* unit = bytes < 1024.0 * 1024 ? "KiB" : bytes < 1024.0 * 1024 * 1024 ? "MiB" : "GiB";
    const double scaled = bytes < 1024.0 * 1024         ? bytes / 1024
                          : bytes < 1024.0 * 1024 * 1024 ? bytes / (1024.0 * 1024)
                                                         : bytes / (1024.0 * 1024 * 1024);
    std::snprintf(size, sizeof size, "%.1f %s (%ju bytes)", scaled, unit, file.Bytes);
  }
  return "wrote " + EscapeControls(file.Path) + ": " + size;
}

void Progress::Status(const std::string& text) {
  if (style_ == ProgressStyle::Quiet) return;
  if (style_ == ProgressStyle::Lines) {
    for (const std::string& line : SplitLines(text)) std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    return;
  }
  const int percent = PercentOf(text);
  if (percent >= 0) {
    percent_ = percent;
    stage_ = percent <= kLastGeneratingPercent ? "generating" : "coloring";
  }
  ShowBar();
}

void Progress::Writing(const std::vector<std::string>& paths) {
  if (style_ != ProgressStyle::Bar) return;
  std::string stage = "writing";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    stage += (i == 0 ? " " : ", ") + EscapeControls(paths[i]);
  }
  stage_ = stage;
  ShowBar();
}

void Progress::Written(const std::vector<WrittenFile>& files) {
  Break();
  if (style_ == ProgressStyle::Quiet) return;
  for (const WrittenFile& file : files) std::fprintf(out_, "%s\n", WrittenLine(file).c_str());
  std::fflush(out_);
}

void Progress::Break() {
  if (!barShown_) return;
  std::fputs(kClearLine, out_);
  std::fflush(out_);
  barShown_ = false;
}

void Progress::ShowBar() {
  const std::string line = BarLine(percent_, stage_, TerminalColumns(out_));
  if (barShown_ && line == shown_) return;
  std::fprintf(out_, "%s%s", kClearLine, line.c_str());
  std::fflush(out_);
  shown_ = line;
  barShown_ = true;
}
