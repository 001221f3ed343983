// Parsing and checking of the render tool's command line.
#include "RenderOptions.h"

#include "NumberText.h"

#include <charconv>
#include <system_error>

const char* const kRenderUsage =
    "usage: markvidd-render --seed SECONDS --click-y Y --png FILE\n"
    "                       [--heights FILE] [--heightmap-png FILE] [--size WxH]\n"
    "                       [--octaves N] [--threads N]\n"
    "\n"
    "Makes one landscape, exactly as a click in the window at height Y does, and\n"
    "writes it as an 8-bit RGB PNG.\n"
    "  --seed SECONDS        time of day in seconds since midnight that seeds the\n"
    "                        landscape (default: now)\n"
    "  --click-y Y           the click's vertical position in pixels; it sets the\n"
    "                        sea level (0 ... height - 1 in the window)\n"
    "  --png FILE            the picture\n"
    "  --heights FILE        the height field as raw little-endian float64, row by\n"
    "                        row from the top\n"
    "  --heightmap-png FILE  the height field as 16-bit gray, -1020 ... 1020\n"
    "                        mapped onto 0 ... 65535\n"
    "  --size WxH            picture size, each side 513 ... 8192 (default 573x573)\n"
    "  --octaves N           octaves of detail, 1 ... 11 (default 8, the window's):\n"
    "                        each one has twice the lattice and half the amplitude\n"
    "                        of the one before, and needs each side to be at least\n"
    "                        2^(N+1) + 1 pixels (1025 for 9, 2049 for 10, 4097 for\n"
    "                        11). Octaves past the eighth add at most 3.5 to the\n"
    "                        range of heights; the heightmap keeps mapping\n"
    "                        -1020 ... 1020 and clips anything beyond\n"
    "  --threads N           threads to use, 1 ... 1024 (default: all cores); the\n"
    "                        result is the same for every count\n";

namespace {

float ParseOptionNumber(const std::string& option, const std::string& text) {
  NumberError error = NumberError::None;
  const std::optional<float> value = ParseNumber(text, &error);
  if (error == NumberError::OutOfRange) {
    throw UsageError(option + ": " + text + " is out of range for single precision");
  }
  if (!value) throw UsageError(option + ": '" + text + "' is not a number");
  return *value;
}

// One side of WxH: digits only.
bool ParseSide(const std::string& text, int& side) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
  // A side too large for int is out of range all the same.
  if (error == std::errc::result_out_of_range) side = kMaxRenderSide + 1;
  return end == text.data() + text.size();
}

// A whole number in min ... max, digits only.
int ParseCount(const std::string& option, const std::string& text, int min, int max) {
  int value = 0;
  if (!ParseSide(text, value)) {
    throw UsageError(option + ": '" + text + "' is not a whole number");
  }
  if (value < min || value > max) {
    throw UsageError(option + ": " + text + " is out of range: it must be " +
                     std::to_string(min) + " ... " + std::to_string(max));
  }
  return value;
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

}  // namespace

RenderOptions ParseRenderOptions(const std::vector<std::string>& args) {
  RenderOptions options;
  bool clickGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> inlineValue;
    if (const std::size_t equals = option.find('=');
        option.starts_with("--") && equals != std::string::npos) {
      inlineValue = option.substr(equals + 1);
      option.resize(equals);
    }
    if (option == "--help" || option == "-h") {
      options.Help = true;
      continue;
    }
    if (option != "--seed" && option != "--click-y" && option != "--png" &&
        option != "--heights" && option != "--heightmap-png" && option != "--size" &&
        option != "--octaves" && option != "--threads") {
      if (!option.starts_with("-")) throw UsageError("unexpected argument '" + args[i] + "'");
      throw UsageError("unknown option '" + option + "' (see --help)");
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      value = args[++i];
    } else {
      throw UsageError("missing value for " + option);
    }

    if (option == "--seed") {
      options.Seed = ParseOptionNumber(option, value);
    } else if (option == "--click-y") {
      options.ClickY = ParseOptionNumber(option, value);
      clickGiven = true;
    } else if (option == "--size") {
      ParseSize(value, options);
    } else if (option == "--octaves") {
      options.Octaves = ParseCount(option, value, 1, kMaxOctaves);
    } else if (option == "--threads") {
      options.Threads = ParseCount(option, value, 1, kMaxThreads);
    } else {
      if (value.empty()) throw UsageError("missing value for " + option);
      std::string& path = option == "--png"       ? options.PngPath
                          : option == "--heights" ? options.HeightsPath
                                                  : options.HeightmapPngPath;
      path = value;
    }
  }
  if (options.Help) return options;
  const int minimum = MinimumDrawingSize(options.Octaves);
  if (options.Width < minimum || options.Height < minimum) {
    throw UsageError("--size: " + std::to_string(options.Width) + "x" +
                     std::to_string(options.Height) + " is too small for " +
                     std::to_string(options.Octaves) + " octaves: each side must be at least " +
                     std::to_string(minimum));
  }
  if (!clickGiven) throw UsageError("missing --click-y Y (see --help)");
  if (options.PngPath.empty()) throw UsageError("missing --png FILE (see --help)");
  // Two outputs renamed onto one file would leave only the last of them.
  const std::string& png = options.PngPath;
  const std::string& heights = options.HeightsPath;
  const std::string& heightmap = options.HeightmapPngPath;
  if (png == heights || png == heightmap || (!heights.empty() && heights == heightmap)) {
    throw UsageError("two outputs name the same file");
  }
  return options;
}
