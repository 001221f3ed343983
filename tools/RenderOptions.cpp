// Parsing and checking of the render tool's command line.
#include "RenderOptions.h"

#include "LandscapeMetadata.h"
#include "NumberText.h"
#include "Rounding.h"

const char* const kRenderUsage =
    "usage: markvidd-render [--seed SECONDS] (--sea-level H | --click-y Y)\n"
    "                       [--png FILE] [--heights FILE] [--heightmap-png FILE]\n"
    "                       [--r16 FILE] [--exr FILE] [--normal-map FILE]\n"
    "                       [--exr-compression none|zip|piz] [--metadata FILE]\n"
    "                       [--like FILE] [--size WxH] [--octaves N] [--relief K|auto]\n"
    "                       [--land-color RRGGBB] [--water-color RRGGBB]\n"
    "                       [--cells window|square] [--normalize]\n"
    "                       [--threads N] [--quiet]\n"
    "                       [--view FILE --camera X,Y,ALTITUDE,HEADING,PITCH\n"
    "                        [--view-size WxH]]\n"
    "\n"
    "Makes one landscape, exactly as a click in the window does, and writes it as\n"
    "the files asked for (at least one). Every PNG and EXR says how to make it\n"
    "again: Software, a Description with the command line, and the settings.\n"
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
    "                        in OpenEXR (Godot, Houdini, Blender)\n"
    "  --exr-compression C   the EXR's lossless compression: none, zip (default)\n"
    "                        or piz; the same bytes on any number of threads\n"
    "  --normal-map FILE     8-bit RGB tangent-space normals, OpenGL convention\n"
    "                        (green is Y up; flip it for DirectX), from the\n"
    "                        wrapped heights so that it tiles; slopes taken at\n"
    "                        16 height units to a pixel\n"
    "  --view FILE           the fly view of the landscape from --camera, 8-bit\n"
    "                        RGB: the window's frame of that pose, pixel for pixel\n"
    "  --camera X,Y,ALTITUDE,HEADING,PITCH\n"
    "                        the camera: X and Y in pixels of the landscape (it\n"
    "                        repeats), ALTITUDE in height units (those of\n"
    "                        --sea-level, within +-100000), HEADING in degrees\n"
    "                        clockwise from the top of the picture, PITCH in\n"
    "                        degrees up, -60 ... 60\n"
    "  --view-size WxH       the view's size, each side 1 ... 8192 (default\n"
    "                        573x573, the window's)\n"
    "  --metadata FILE       the landscape's settings as JSON, the same that every\n"
    "                        PNG and EXR carries in its text field Markvidd\n"
    "                        (seed, sea level, size, octaves, relief, cells,\n"
    "                        palette, height mapping and the command line)\n"
    "  --like FILE           takes every landscape setting from FILE (a PNG or EXR\n"
    "                        of markvidd, or a --metadata JSON); the options\n"
    "                        given beside it override them\n"
    "  --size WxH            picture size, each side 513 ... 32768 (default 573x573)\n"
    "  --octaves N           octaves of detail, 1 ... 13 (default 8, the window's):\n"
    "                        each one has twice the lattice and half the amplitude\n"
    "                        of the one before, and needs each side to be at least\n"
    "                        2^(N+1) + 1 pixels (1025 for 9, 2049 for 10, 4097 for\n"
    "                        11, 8193 for 12, 16385 for 13). Octaves past the\n"
    "                        eighth add less than 4 to the range of heights; the\n"
    "                        heightmap keeps mapping -1020 ... 1020 and clips\n"
    "                        anything beyond\n"
    "  --relief K|auto       scales the slopes of the picture's shading and of the\n"
    "                        normal map by K, 0 ... 1000 (default 1, the window's):\n"
    "                        a pixel stands for 16 / K height units across, and a\n"
    "                        rise of 16 / K units a pixel shades land fully and\n"
    "                        tilts a normal by 45 degrees. auto: the relief the\n"
    "                        window's picture has at this size's lattice cells,\n"
    "                        (side - 1) / 572 for a square (14.3 at 8192)\n"
    "  --land-color RRGGBB   the land's color (also #RRGGBB) in place of the drawn\n"
    "                        one, shaded the same way; the draws are made all the\n"
    "                        same, so nothing else changes\n"
    "  --water-color RRGGBB  the water's color, darkened with depth the same way\n"
    "  --cells window|square the lattice: the window's (default), with as many\n"
    "                        cells across as down in every octave, or cells as\n"
    "                        near square as whole cells allow: the shorter side\n"
    "                        keeps its cells, the longer one takes a whole\n"
    "                        multiple of them (2049x1025: twice as many across);\n"
    "                        the landscape still joins at its edges\n"
    "  --normalize           the 16-bit outputs map the field's own lowest and\n"
    "                        highest heights onto 0 ... 65535 (default: the fixed\n"
    "                        -1020 ... 1020, so that landscapes compare); the\n"
    "                        mapping is recorded in the files' metadata\n"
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
        &options.ExrPath, &options.NormalMapPath, &options.MetadataPath,
        &options.ViewPath}) {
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

std::optional<PackedColor> ParseColor(const std::string& text) {
  const std::string digits = text.starts_with('#') ? text.substr(1) : text;
  constexpr std::size_t kDigits = 6;
  if (digits.size() != kDigits || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long value = std::stoul(digits, nullptr, 16);
  return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

float ClickYForSeaLevel(float seaLevel, int rows) {
  const double level = RoundHalfEven(static_cast<double>(seaLevel) * kSeaLevelSteps) / kSeaLevelSteps;
  return static_cast<float>(rows / 2.0 - level);
}

RenderOptions ParseRenderOptions(const std::vector<std::string>& args) {
  RenderOptions options;
  bool clickGiven = false;
  bool viewSizeGiven = false;
  const std::vector<GivenOption> given =
      ReadOptions(args, {"--help", "-h", "--quiet", "--version", "--normalize"},
                  {"--seed", "--click-y", "--sea-level", "--png", "--heights", "--heightmap-png",
                   "--r16", "--exr", "--normal-map", "--size", "--octaves", "--threads",
                   "--relief", "--land-color", "--water-color", "--metadata", "--exr-compression",
                   "--like", "--cells", "--view", "--camera", "--view-size"});
  RefuseRepeatedOptions(given);
  std::optional<RecordedLandscape> liked;
  for (const GivenOption& option : given) {
    if (option.Name == "--like" && !option.Value.empty()) {
      try {
        liked = ReadLandscape(option.Value);
      } catch (const MetadataError& e) {
        throw UsageError(std::string("--like: ") + e.what());
      }
      const LandscapeRequest& request = liked->Request;
      options.Seed = request.Seed;
      options.Width = request.Width;
      options.Height = request.Height;
      options.Octaves = request.Octaves;
      options.Relief = request.Look.Relief;
      options.ReliefAuto = request.ReliefAuto;
      options.LandColor = request.Look.LandColor;
      options.WaterColor = request.Look.WaterColor;
      options.Normalize = request.Normalize;
      options.SquareCells = request.Look.SquareCells;
    }
  }
  for (const GivenOption& option : given) {
    const std::string& name = option.Name;
    const std::string& value = option.Value;
    std::string* const path = name == "--png"             ? &options.PngPath
                              : name == "--heights"       ? &options.HeightsPath
                              : name == "--heightmap-png" ? &options.HeightmapPngPath
                              : name == "--r16"           ? &options.R16Path
                              : name == "--exr"           ? &options.ExrPath
                              : name == "--normal-map"    ? &options.NormalMapPath
                              : name == "--metadata"      ? &options.MetadataPath
                              : name == "--view"          ? &options.ViewPath
                                                          : nullptr;
    if (name == "--help" || name == "-h") {
      options.Help = true;
    } else if (name == "--version") {
      options.Version = true;
    } else if (name == "--normalize") {
      options.Normalize = true;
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
    } else if (name == "--camera") {
      std::string error;
      options.Camera = ParseCameraText(value, &error);
      if (!options.Camera) throw UsageError("--camera: " + error);
    } else if (name == "--view-size") {
      int width = 0;
      int height = 0;
      const std::size_t cross = value.find('x');
      if (cross == std::string::npos || !ParseDigits(value.substr(0, cross), width) ||
          !ParseDigits(value.substr(cross + 1), height) || width < 1 || height < 1 ||
          width > kMaxViewSide || height > kMaxViewSide) {
        throw UsageError("--view-size: '" + value + "' is not WxH with each side 1 ... " +
                         std::to_string(kMaxViewSide));
      }
      options.ViewWidth = width;
      options.ViewHeight = height;
      viewSizeGiven = true;
    } else if (name == "--octaves") {
      options.Octaves = OptionCount(option, 1, kMaxOctaves);
    } else if (name == "--threads") {
      options.Threads = OptionCount(option, 1, kMaxThreads);
    } else if (name == "--land-color" || name == "--water-color") {
      const std::optional<PackedColor> color = ParseColor(value);
      if (!color) {
        throw UsageError(name + ": '" + value + "' is not a color: give RRGGBB or #RRGGBB, " +
                         "for example 3A7D2C");
      }
      (name == "--land-color" ? options.LandColor : options.WaterColor) = color;
    } else if (name == "--cells") {
      if (value != "window" && value != "square") {
        throw UsageError(name + ": '" + value + "' is not one of window, square");
      }
      options.SquareCells = value == "square";
    } else if (name == "--like") {
      if (value.empty()) throw UsageError("missing value for " + name);
    } else if (name == "--exr-compression") {
      const std::optional<ExrCompression> compression = ExrCompressionNamed(value);
      if (!compression) {
        throw UsageError(name + ": '" + value + "' is not one of none, zip, piz");
      }
      options.Compression = *compression;
    } else if (name == "--relief") {
      options.ReliefAuto = false;
      if (value == "auto") {
        options.ReliefAuto = true;
      } else {
        const float relief = OptionNumber(option);
        if (!(relief >= 0 && relief <= kMaxRelief)) {
          throw UsageError(name + ": " + value + " is out of range: it must be 0 ... " +
                           NumberText(kMaxRelief) + " or auto");
        }
        options.Relief = relief;
      }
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
  if (liked && !options.SeaLevel && !clickGiven) {
    // The file's own click where it fits, bit for bit; at another height
    // its sea level, as --sea-level gives it at every size.
    const LandscapeRequest& request = liked->Request;
    if (request.SeaLevel) {
      options.SeaLevel = request.SeaLevel;
    } else if (options.Height == request.Height) {
      options.ClickY = request.ClickY;
      clickGiven = true;
    } else {
      options.SeaLevel = static_cast<float>(request.Height / 2.0 - static_cast<double>(request.ClickY));
    }
  }
  if (!options.SeaLevel && !clickGiven) {
    throw UsageError("missing --sea-level H or --click-y Y (see --help)");
  }
  if (!options.ViewPath.empty() && !options.Camera) {
    throw UsageError("--view needs --camera X,Y,ALTITUDE,HEADING,PITCH (see --help)");
  }
  if (options.ViewPath.empty() && (options.Camera || viewSizeGiven)) {
    throw UsageError(std::string(options.Camera ? "--camera" : "--view-size") +
                     " needs --view FILE (see --help)");
  }
  if (options.SeaLevel) options.ClickY = ClickYForSeaLevel(*options.SeaLevel, options.Height);
  if (options.ReliefAuto) {
    options.Relief = AutoRelief(options.Width, options.Height,
                                options.SquareCells
                                    ? SquareCellMultiples(options.Width, options.Height, options.Octaves)
                                    : CellMultiples{});
  }
  const std::vector<const std::string*> paths = OutputPaths(options);
  if (paths.empty()) {
    throw UsageError("no output: give at least one of --png, --heights, --heightmap-png, "
                     "--r16, --exr, --normal-map, --metadata, --view (see --help)");
  }
  // Two outputs renamed onto one file would leave only the last of them.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (std::size_t j = i + 1; j < paths.size(); ++j) {
      if (*paths[i] == *paths[j]) throw UsageError("two outputs name the same file");
    }
  }
  return options;
}
