// Progress of the render tool: on a terminal one line updated in place (a
// bar, the percentage and the stage), elsewhere the status texts one per
// line; nothing at all when quiet. Then one line for each file written, with
// its size. Errors are not progress: they are printed whatever the style.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "LandscapeFiles.h"

enum class ProgressStyle { Bar, Lines, Quiet };

class Progress {
 public:
  Progress(std::FILE* out, ProgressStyle style) : out_(out), style_(style) {}

  ProgressStyle Style() const { return style_; }
  void SetStyle(ProgressStyle style) { style_ = style; }

  // A status text of the render: "Generar..." or a percentage such as "52%".
  void Status(const std::string& text);
  // The files being written, once the landscape is made.
  void Writing(const std::vector<std::string>& paths);
  // Clears the bar, then one line for each file.
  void Written(const std::vector<WrittenFile>& files);
  // Clears a bar that is showing, so that an error line starts on its own.
  void Break();

 private:
  void ShowBar();

  std::FILE* out_;
  ProgressStyle style_;
  int percent_ = 0;
  std::string stage_ = "generating";
  bool barShown_ = false;
  std::string shown_;  // the bar line on the terminal now
};

// One bar line: "[#########---------------]  38% generating", cut to at most
// `columns` - 1 characters so that it never wraps (no cut for columns <= 0);
// a UTF-8 name is cut between characters.
std::string BarLine(int percent, const std::string& stage, int columns);

// "wrote PATH: 548.7 KiB (561871 bytes)", the path escaped as in errors.
std::string WrittenLine(const WrittenFile& file);
