// Parsing and checking of the render tool's command line.
#include "RenderOptions.h"

#include "NumberText.h"
#include "Rounding.h"

const char* const kRenderUsage =
    "usage: markvidd-render --seed SECONDS (--sea-level H | --click-y Y)\n"
    "                       [--png FILE] [--heights FILE] [--heightmap-png FILE]\n"
    "                       [--r16 FILE] [--exr FILE] [--normal-map FILE]\n"
    "                       [--size WxH] [--octaves N] [--threads N] [--quiet]\n"
    "\n"
    "Makes one landscape, exactly as a click in the window does, and writes it as\n"
    "the files asked for (at least one).\n"
    "  --seed SECONDS        time of day in seconds since midnight that seeds the\n"
    "                        landscape (default: now)\n"
    "  --sea-level H         the sea level in height units, -1020 ... 1020: heights\n"
    "                        from H up are land, the same at every size (taken to\n"
    "                        the nearest 1/512)\n"
    "  --click-y Y           instead, the window's click: its vertical position in\n"
    "                        pixels, counted from the top of this picture; the sea\n"
    "                        level is then height / 2 - Y\n"
    "  --png FILE            the picture, 8-bit RGB\n"
    "  --heights FILE        the height field as raw little-endian float64, row by\n"
    "                        row from the top\n"
    "  --heightmap-png FILE  the height field as 16-bit gray, -1020 ... 1020\n"
    "                        mapped onto 0 ... 65535\n"
    "  --r16 FILE            the same 16-bit values as raw unsigned little-endian,\n"
    "                        rows from the top, no header (Unity, Unreal)\n"
    "  --exr FILE            the heights as computed, one 32-bit float channel Y\n"
    "                        in OpenEXR, uncompressed (Godot, Houdini, Blender)\n"
    "  --normal-map FILE     8-bit RGB tangent-space normals, OpenGL convention\n"
    "                        (green is Y up; flip it for DirectX), from the\n"
    "                        wrapped heights so that it tiles; slopes taken at\n"
    "                        16 height units to a pixel\n"
    "  --size WxH            picture size, each side 513 ... 32768 (default 573x573)\n"
    "  --octaves N           octaves of detail, 1 ... 13 (default 8, the window's):\n"
    "                        each one has twice the lattice and half the amplitude\n"
    "                        of the one before, and needs each side to be at least\n"
    "                        2^(N+1) + 1 pixels (1025 for 9, 2049 for 10, 4097 for\n"
    "                        11, 8193 for 12, 16385 for 13). Octaves past the\n"
    "                        eighth add less than 4 to the range of heights; the\n"
    "                        heightmap keeps mapping -1020 ... 1020 and clips\n"
    "                        anything beyond\n"
    "  --threads N           threads to use, 1 ... 1024 (default: all cores); the\n"
    "                        result is the same for every count\n"
    "  --quiet               print nothing but errors (and the seed, when it was\n"
    "                        not given)\n"
    "  --version             the program's version\n"
    "  --help                this text\n"
    "\n"
    "Progress goes to stderr: a bar on a terminal, the status texts one per line\n"
    "otherwise; then one line for each file written, with its size. Without\n"
    "--seed the seed used is always said on stderr. Each option is given once.\n";

namespace {

// One side of WxH: digits only; a side too large for int is out of range
// all the same.
bool ParseSide(const std::string& text, int& side) {
  if (ParseDigits(text, side)) return true;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  side = kMaxRenderSide + 1;
  return true;
}

void ParseSize(const std::string& text, RenderOptions& options) {
  const std::size_t cross = text.find('x');
  int width = 0;
  int height = 0;
  if (cross == std::string::npos || !ParseSide(text.substr(0, cross), width) ||
      !ParseSide(text.substr(cross + 1), height)) {
    throw UsageError("--size: '" + text + "' is not WxH (for example 1024x768)");
  }
  try {
    CheckRenderSize(width, height);
  } catch (const std::invalid_argument&) {
    throw UsageError("--size: " + text + " is out of range: each side must be " +
                     std::to_string(kMinRenderSide) + " ... " + std::to_string(kMaxRenderSide));
  }
  options.Width = width;
  options.Height = height;
}

// The paths given, in the order the options are listed in --help.
std::vector<const std::string*> OutputPaths(const RenderOptions& options) {
  std::vector<const std::string*> paths;
  for (const std::string* path :
       {&options.PngPath, &options.HeightsPath, &options.HeightmapPngPath, &options.R16Path,
        &options.ExrPath, &options.NormalMapPath}) {
    if (!path->empty()) paths.push_back(path);
  }
  return paths;
}

// Two values for one setting leave the reader guessing which one counts, so
// neither does.
void RefuseRepeatedOptions(const std::vector<GivenOption>& given) {
  const auto canonical = [](const std::string& name) {
    return name == "-h" ? std::string("--help") : name;
  };
  for (std::size_t i = 0; i < given.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (canonical(given[i].Name) == canonical(given[j].Name)) {
        throw UsageError(canonical(given[i].Name) + " is given twice: give each option once");
      }
    }
  }
}

}  // namespace

float ClickYForSeaLevel(float seaLevel, int rows) {
  const double level = RoundHalfEven(static_cast<double>(seaLevel) * kSeaLevelSteps) / kSeaLevelSteps;
  return static_cast<float>(rows / 2.0 - level);
}

RenderOptions ParseRenderOptions(const std::vector<std::string>& args) {
  RenderOptions options;
  bool clickGiven = false;
  const std::vector<GivenOption> given =
      ReadOptions(args, {"--help", "-h", "--quiet", "--version"},
                  {"--seed", "--click-y", "--sea-level", "--png", "--heights", "--heightmap-png",
                   "--r16", "--exr", "--normal-map", "--size", "--octaves", "--threads"});
  RefuseRepeatedOptions(given);
  for (const GivenOption& option : given) {
    const std::string& name = option.Name;
    const std::string& value = option.Value;
    std::string* const path = name == "--png"             ? &options.PngPath
                              : name == "--heights"       ? &options.HeightsPath
                              : name == "--heightmap-png" ? &options.HeightmapPngPath
                              : name == "--r16"           ? &options.R16Path
                              : name == "--exr"           ? &options.ExrPath
                              : name == "--normal-map"    ? &options.NormalMapPath
                                                          : nullptr;
    if (name == "--help" || name == "-h") {
      options.Help = true;
    } else if (name == "--version") {
      options.Version = true;
    } else if (name == "--quiet") {
      options.Quiet = true;
    } else if (name == "--seed") {
      options.Seed = OptionNumber(option);
    } else if (name == "--click-y") {
      options.ClickY = OptionNumber(option);
      clickGiven = true;
    } else if (name == "--sea-level") {
      const float level = OptionNumber(option);
      if (level < -kMaxSeaLevel || level > kMaxSeaLevel) {
        throw UsageError(name + ": " + value + " is out of range: it must be " +
                         NumberText(-kMaxSeaLevel) + " ... " + NumberText(kMaxSeaLevel));
      }
      options.SeaLevel = level;
    } else if (name == "--size") {
      ParseSize(value, options);
    } else if (name == "--octaves") {
      options.Octaves = OptionCount(option, 1, kMaxOctaves);
    } else if (name == "--threads") {
      options.Threads = OptionCount(option, 1, kMaxThreads);
    } else {
      if (value.empty()) throw UsageError("missing value for " + name);
      *path = value;
    }
  }
  if (options.Help || options.Version) return options;
  const int minimum = MinimumDrawingSize(options.Octaves);
  if (options.Width < minimum || options.Height < minimum) {
    throw UsageError("--size: " + std::to_string(options.Width) + "x" +
                     std::to_string(options.Height) + " is too small for " +
                     std::to_string(options.Octaves) + " octaves: each side must be at least " +
                     std::to_string(minimum));
  }
  if (options.SeaLevel && clickGiven) {
    throw UsageError("--sea-level and --click-y both set the sea: give one of them");
  }
  if (!options.SeaLevel && !clickGiven) {
    throw UsageError("missing --sea-level H or --click-y Y (see --help)");
  }
  if (options.SeaLevel) options.ClickY = ClickYForSeaLevel(*options.SeaLevel, options.Height);
  const std::vector<const std::string*> paths = OutputPaths(options);
  if (paths.empty()) {
    throw UsageError("no output: give at least one of --png, --heights, --heightmap-png, "
                     "--r16, --exr, --normal-map (see --help)");
  }
  // Two outputs renamed onto one file would leave only the last of them.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (std::size_t j = i + 1; j < paths.size(); ++j) {
      if (*paths[i] == *paths[j]) throw UsageError("two outputs name the same file");
    }
  }
  return options;
}
