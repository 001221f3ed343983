// The render tool's command line:
//   markvidd-render --seed SECONDS (--sea-level H | --click-y Y) [--png FILE]
//                   [--heights FILE] [--heightmap-png FILE] [--r16 FILE]
//                   [--exr FILE] [--normal-map FILE] [--size WxH]
//                   [--octaves N] [--threads N] [--quiet]
//                   [--view FILE --camera X,Y,ALTITUDE,HEADING,PITCH [--view-size WxH]]
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CameraPose.h"
#include "CommandLine.h"
#include "ExrWriter.h"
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
  std::string MetadataPath;  // the settings as JSON
  ExrCompression Compression = ExrCompression::Zip;
  // The fly view from Camera, ViewWidth x ViewHeight.
  std::string ViewPath;
  std::optional<CameraPose> Camera;
  int ViewWidth = kDrawingSide;
  int ViewHeight = kDrawingSide;
  bool Quiet = false;
  int Width = kDrawingSide;
  int Height = kDrawingSide;
  int Octaves = kOctaves;
  int Threads = 0;  // 0: all cores
  // The slopes' scale for shading and normals (--relief): the factor, and
  // whether it was asked for as "auto" (then AutoRelief of the size).
  double Relief = 1;
  bool ReliefAuto = false;
  // --land-color, --water-color: in place of the drawn colors.
  std::optional<PackedColor> LandColor;
  std::optional<PackedColor> WaterColor;
  bool Normalize = false;  // the 16-bit outputs span the field's own range
  bool SquareCells = false;  // --cells square
  bool Help = false;
  bool Version = false;
};

// Parses the arguments after the program name. With --like FILE every
// landscape setting (seed, sea, size, octaves, relief, colors, --normalize)
// is first taken from the metadata of FILE (a PNG, an EXR or a --metadata
// JSON, see LandscapeMetadata.h) and the options given beside it override
// them; the sea follows the file's click at its height, else its sea level.
// A file that cannot be read or holds no such metadata is a UsageError. Options take their value as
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

// A color as RRGGBB or #RRGGBB in hexadecimal digits (either case), as in
// web pages: "#187FB0" is red 0x18, green 0x7F, blue 0xB0. Nothing for any
// other text.
std::optional<PackedColor> ParseColor(const std::string& text);

// The largest factor --relief accepts.
constexpr float kMaxRelief = 1000;

// The sides --view-size accepts.
constexpr int kMaxViewSide = 8192;

// The most threads --threads accepts.
constexpr int kMaxThreads = 1024;

// The text of --help.
extern const char* const kRenderUsage;
