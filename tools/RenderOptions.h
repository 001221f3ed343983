// The render tool's command line:
//   markvidd-render --seed SECONDS (--sea-level H | --click-y Y) [--png FILE]
//                   [--heights FILE] [--heightmap-png FILE] [--r16 FILE]
//                   [--exr FILE] [--normal-map FILE] [--size WxH]
//                   [--octaves N] [--threads N] [--quiet]
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Generate.h"
#include "RenderLandscape.h"

struct RenderOptions {
  std::optional<float> Seed;  // seconds since midnight; none: the time of day now
  float ClickY = 0;  // from --click-y, or from --sea-level through ClickYForSeaLevel
  std::optional<float> SeaLevel;
  // Empty: not written.
  std::string PngPath;
  std::string HeightsPath;
  std::string HeightmapPngPath;
  std::string R16Path;
  std::string ExrPath;
  std::string NormalMapPath;
  bool Quiet = false;
  int Width = kDrawingSide;
  int Height = kDrawingSide;
  int Octaves = kOctaves;
  int Threads = 0;  // 0: all cores
  bool Help = false;
  bool Version = false;
};

// Parses the arguments after the program name. Options take their value as
// the next argument (which must not start with "--") or after "="
// (--seed=120.5); each option may be given once (-h and --help are one).
// Unless --help or --version is given, exactly one of --sea-level and
// --click-y is required, and at least one output; no two outputs may name
// the same path.
// Numbers are read as single precision and must be finite; the size is
// checked against kMinRenderSide ... kMaxRenderSide and against the octave
// count (each side at least MinimumDrawingSize(octaves)); --octaves takes
// 1 ... kMaxOctaves, --threads 1 ... kMaxThreads. Throws UsageError.
RenderOptions ParseRenderOptions(const std::vector<std::string>& args);

// The sea levels --sea-level accepts: the heights the 16-bit outputs span.
constexpr float kMaxSeaLevel = 1020;
// --sea-level is taken to a multiple of 1 / kSeaLevelSteps: the finest step of
// a click height at the largest size (a float near 16384 + 1020), so the same
// level gives the same sea at every size, bit for bit.
constexpr double kSeaLevelSteps = 512;

// The click height that gives sea level `seaLevel` in a picture `rows` high:
// land where ClickY - rows / 2 >= -height, that is height >= seaLevel.
float ClickYForSeaLevel(float seaLevel, int rows);

// The most threads --threads accepts.
constexpr int kMaxThreads = 1024;

// The text of --help.
extern const char* const kRenderUsage;
