// The render tool's command line:
//   markvidd-render --seed SECONDS --click-y Y --png FILE [--heights FILE]
//                   [--heightmap-png FILE] [--size WxH] [--octaves N]
//                   [--threads N]
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Generate.h"
#include "RenderLandscape.h"

// A command line the tool cannot run; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RenderOptions {
  std::optional<float> Seed;  // seconds since midnight; none: the time of day now
  float ClickY = 0;
  std::string PngPath;
  std::string HeightsPath;       // empty: not written
  std::string HeightmapPngPath;  // empty: not written
  int Width = kWindowSide;
  int Height = kWindowSide;
  int Octaves = kOctaves;
  int Threads = 0;  // 0: all cores
  bool Help = false;
};

// Parses the arguments after the program name. Options take their value as
// the next argument (which must not start with "--") or after "="
// (--seed=120.5); a later option overrides an earlier one. --click-y and --png are required unless --help is given.
// Numbers are read as single precision and must be finite; the size is
// checked against kMinRenderSide ... kMaxRenderSide and against the octave
// count (each side at least MinimumDrawingSize(octaves)); --octaves takes
// 1 ... kMaxOctaves, --threads 1 ... kMaxThreads. Throws UsageError.
RenderOptions ParseRenderOptions(const std::vector<std::string>& args);

// The most threads --threads accepts.
constexpr int kMaxThreads = 1024;

// The text of --help.
extern const char* const kRenderUsage;
