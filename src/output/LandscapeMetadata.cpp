// The text fields of a landscape's files, and reading them back.
#include "LandscapeMetadata.h"

#include <OpenEXR/openexr.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "DrawingArea.h"
#include "Generate.h"
#include "NumberText.h"
#include "RenderLandscape.h"

using nlohmann::json;

namespace {

// The JSON's own name for what it holds, and the version of its fields.
constexpr const char* kFormat = "markvidd-landscape";
constexpr int kFormatVersion = 1;
// The most bytes of a JSON file that are read: far more than the settings take.
constexpr std::uintmax_t kMaxJsonBytes = 1 << 20;
constexpr const char* kWindowCells = "window";
constexpr const char* kSquareCells = "square";

std::string ColorText(PackedColor color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", RedOf(color), GreenOf(color), BlueOf(color));
  return text;
}

std::optional<PackedColor> ColorOfText(const std::string& text) {
  if (text.size() != 7 || text[0] != '#' ||
      text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long value = std::stoul(text.substr(1), nullptr, 16);
  return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// A word the shell takes as it is, or the word in single quotes.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789._-+/=,:@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string SoftwareName() { return std::string("Markvidd ") + MARKVIDD_VERSION; }

std::string RenderCommand(const LandscapeRequest& request, const std::vector<CommandOutput>& outputs) {
  std::string command = "markvidd-render --seed " + NumberText(request.Seed);
  command += request.SeaLevel ? " --sea-level " + NumberText(*request.SeaLevel)
                              : " --click-y " + NumberText(request.ClickY);
  for (const auto& [option, path] : outputs) command += " " + option + " " + ShellWord(path);
  if (request.Width != kDrawingSide || request.Height != kDrawingSide) {
    command += " --size " + std::to_string(request.Width) + "x" + std::to_string(request.Height);
  }
  if (request.Octaves != kOctaves) command += " --octaves " + std::to_string(request.Octaves);
  if (request.Look.SquareCells) command += " --cells square";
  if (request.ReliefAuto) {
    command += " --relief auto";
  } else if (request.Look.Relief != 1) {
    command += " --relief " + NumberText(static_cast<float>(request.Look.Relief));
  }
  if (request.Look.LandColor) command += " --land-color " + ColorText(*request.Look.LandColor).substr(1);
  if (request.Look.WaterColor) command += " --water-color " + ColorText(*request.Look.WaterColor).substr(1);
  if (request.Normalize) command += " --normalize";
  return command;
}

std::string LandscapeJson(const LandscapeRequest& request, const HeightMapping& mapping,
                          const std::string& command) {
  const Palette palette = LandscapePalette(request.Seed, request.Look);
  // Single-precision settings as the doubles they equal, which read back
  // exactly; the sea level as the land test sees it: land from this height up.
  json record = {
      {"format", kFormat},
      {"format_version", kFormatVersion},
      {"software", SoftwareName()},
      {"seed", static_cast<double>(request.Seed)},
      {"click_y", static_cast<double>(request.ClickY)},
      {"sea_level", request.Height / 2.0 - static_cast<double>(request.ClickY)},
      {"sea_given_as", request.SeaLevel ? "sea-level" : "click-y"},
      {"width", request.Width},
      {"height", request.Height},
      {"octaves", request.Octaves},
      {"relief", request.Look.Relief},
      {"relief_auto", request.ReliefAuto},
      {"cells", request.Look.SquareCells ? kSquareCells : kWindowCells},
      {"palette",
       {{"land", ColorText(palette.LandColor)},
        {"water", ColorText(palette.WaterColor)},
        {"land_given", request.Look.LandColor.has_value()},
        {"water_given", request.Look.WaterColor.has_value()}}},
      {"height_mapping",
       {{"low", mapping.Low},
        {"high", mapping.High},
        {"normalized", mapping.Normalized},
        {"max_sample", 65535}}},
      {"command", command},
  };
  if (request.SeaLevel) record["sea_level_given"] = static_cast<double>(*request.SeaLevel);
  return record.dump();
}

FileMetadata MetadataOf(const LandscapeRequest& request, const HeightMapping& mapping,
                        const std::vector<CommandOutput>& outputs) {
  const std::string command = RenderCommand(request, outputs);
  return {SoftwareName(), command, LandscapeJson(request, mapping, command)};
}

std::string FileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

namespace {

[[noreturn]] void Refuse(const std::string& source, const std::string& why) {
  throw MetadataError(source + ": " + why);
}

template <class T>
T Field(const json& record, const char* key, const std::string& source) {
  const auto found = record.find(key);
  if (found == record.end()) Refuse(source, std::string("the landscape field lacks '") + key + "'");
  try {
    return found->get<T>();
  } catch (const json::exception&) {
    Refuse(source, std::string("the landscape field's '") + key + "' is not of its kind");
  }
}

// A float setting recorded as the double it equals.
float FloatField(const json& record, const char* key, const std::string& source) {
  const double value = Field<double>(record, key, source);
  const float single = static_cast<float>(value);
  if (!std::isfinite(value) || static_cast<double>(single) != value) {
    Refuse(source, std::string("the landscape field's '") + key + "' is no single-precision number");
  }
  return single;
}

std::string ReadWholeFile(const std::string& path, std::uintmax_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Refuse(path, std::string("cannot read it: ") + std::strerror(errno));
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) Refuse(path, "is too large for landscape settings");
  }
  return text;
}

// The Markvidd text of a PNG: its text chunks before the image data.
struct PngReading {
  std::string error;
};
void OnReadError(png_structp png, png_const_charp message) {
  static_cast<PngReading*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}
void OnReadWarning(png_structp, png_const_charp) {}

// Plain data only in the frame with setjmp: libpng reports errors by longjmp.
bool PngTextOf(std::FILE* file, PngReading& reading, std::string& text, bool& found,
               std::string& description) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, OnReadError, OnReadWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count; ++i) {
    const std::size_t length = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                   ? texts[i].itxt_length
                                   : texts[i].text_length;
    if (std::strcmp(texts[i].key, kLandscapeField) == 0) {
      text.assign(texts[i].text, length);
      found = true;
    } else if (std::strcmp(texts[i].key, kDescriptionField) == 0) {
      description.assign(texts[i].text, length);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::optional<std::string> LandscapeTextOfPng(const std::string& path, std::string& description) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) Refuse(path, std::string("cannot read it: ") + std::strerror(errno));
  PngReading reading;
  std::string text;
  bool found = false;
  if (!PngTextOf(file.get(), reading, text, found, description)) {
    Refuse(path, "is not a PNG that can be read" + (reading.error.empty() ? "" : ": " + reading.error));
  }
  if (!found) return std::nullopt;
  return text;
}

// The landscape of a picture that names it only by its command line, as the
// web page's downloads do ("markvidd-render --seed 45296.5 --click-y 300
// --png ..."): the window's size, octaves, lattice, relief and palette.
std::optional<RecordedLandscape> LandscapeOfCommand(const std::string& command) {
  if (!command.starts_with("markvidd-render ")) return std::nullopt;
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < command.size()) {
    const std::size_t end = std::min(command.find(' ', at), command.size());
    if (end > at) words.push_back(command.substr(at, end - at));
    at = end + 1;
  }
  std::optional<float> seed, clickY;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "--seed") seed = ParseNumber(words[i + 1]);
    if (words[i] == "--click-y") clickY = ParseNumber(words[i + 1]);
  }
  if (!seed || !clickY) return std::nullopt;
  RecordedLandscape landscape;
  landscape.Request.Seed = *seed;
  landscape.Request.ClickY = *clickY;
  landscape.Colors = LandscapePalette(*seed);
  landscape.Command = command;
  return landscape;
}

std::optional<std::string> LandscapeTextOfExr(const std::string& path) {
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.error_handler_fn = [](exr_const_context_t, exr_result_t, const char*) {};
  exr_context_t context = nullptr;
  if (exr_start_read(&context, path.c_str(), &init) != EXR_ERR_SUCCESS) {
    exr_finish(&context);
    Refuse(path, "is not an OpenEXR file that can be read");
  }
  const char* value = nullptr;
  int32_t length = 0;
  const exr_result_t result = exr_attr_get_string(context, 0, kLandscapeField, &length, &value);
  std::optional<std::string> text;
  if (result == EXR_ERR_SUCCESS && value) text = std::string(value, static_cast<std::size_t>(length));
  exr_finish(&context);
  return text;
}

}  // namespace

RecordedLandscape ParseLandscapeJson(std::string_view text, const std::string& source) {
  const json record = json::parse(text.begin(), text.end(), nullptr, false);
  if (record.is_discarded() || !record.is_object()) Refuse(source, "the landscape field is not JSON");
  if (!record.contains("format") || record["format"] != kFormat) {
    Refuse(source, "holds no Markvidd landscape settings");
  }
  if (Field<int>(record, "format_version", source) > kFormatVersion) {
    Refuse(source, "holds landscape settings of a newer Markvidd");
  }
  RecordedLandscape landscape;
  LandscapeRequest& request = landscape.Request;
  request.Seed = FloatField(record, "seed", source);
  request.ClickY = FloatField(record, "click_y", source);
  if (Field<std::string>(record, "sea_given_as", source) == "sea-level") {
    request.SeaLevel = FloatField(record, "sea_level_given", source);
  }
  request.Width = Field<int>(record, "width", source);
  request.Height = Field<int>(record, "height", source);
  request.Octaves = Field<int>(record, "octaves", source);
  request.Look.Relief = Field<double>(record, "relief", source);
  request.ReliefAuto = Field<bool>(record, "relief_auto", source);
  const std::string cells = Field<std::string>(record, "cells", source);
  if (cells != kWindowCells && cells != kSquareCells) {
    Refuse(source, "has cells this Markvidd does not make");
  }
  request.Look.SquareCells = cells == kSquareCells;
  const json palette = Field<json>(record, "palette", source);
  const std::optional<PackedColor> land = ColorOfText(Field<std::string>(palette, "land", source));
  const std::optional<PackedColor> water = ColorOfText(Field<std::string>(palette, "water", source));
  if (!land || !water) Refuse(source, "the landscape field's palette is not #RRGGBB colors");
  landscape.Colors = {*land, *water};
  if (Field<bool>(palette, "land_given", source)) request.Look.LandColor = land;
  if (Field<bool>(palette, "water_given", source)) request.Look.WaterColor = water;
  const json mapping = Field<json>(record, "height_mapping", source);
  landscape.Mapping.Low = Field<double>(mapping, "low", source);
  landscape.Mapping.High = Field<double>(mapping, "high", source);
  landscape.Mapping.Normalized = Field<bool>(mapping, "normalized", source);
  request.Normalize = landscape.Mapping.Normalized;
  landscape.Command = Field<std::string>(record, "command", source);
  return landscape;
}

RecordedLandscape ReadLandscape(const std::string& path) {
  std::ifstream probe(path, std::ios::binary);
  if (!probe) Refuse(path, std::string("cannot read it: ") + std::strerror(errno));
  unsigned char start[8] = {};
  probe.read(reinterpret_cast<char*>(start), sizeof start);
  const std::size_t got = static_cast<std::size_t>(probe.gcount());
  probe.close();
  constexpr unsigned char kExrMagic[] = {0x76, 0x2F, 0x31, 0x01};
  std::optional<std::string> text;
  bool isImage = true;
  if (got == sizeof start && png_sig_cmp(start, 0, sizeof start) == 0) {
    std::string description;
    text = LandscapeTextOfPng(path, description);
    if (!text) {
      if (std::optional<RecordedLandscape> named = LandscapeOfCommand(description)) return *named;
    }
  } else if (got >= sizeof kExrMagic && std::memcmp(start, kExrMagic, sizeof kExrMagic) == 0) {
    text = LandscapeTextOfExr(path);
  } else {
    isImage = false;
    text = ReadWholeFile(path, kMaxJsonBytes);
  }
  if (!text) Refuse(path, "holds no Markvidd landscape settings (no Markvidd field)");
  if (!isImage && json::parse(*text, nullptr, false).is_discarded()) {
    Refuse(path, "holds no Markvidd landscape settings (neither a PNG, an EXR nor their JSON)");
  }
  return ParseLandscapeJson(*text, path);
}

std::optional<std::string> WhyNotInTheWindow(const RecordedLandscape& landscape) {
  const LandscapeRequest& request = landscape.Request;
  if (request.Width != kDrawingSide || request.Height != kDrawingSide) {
    return "is " + std::to_string(request.Width) + "x" + std::to_string(request.Height) +
           " pixels; the window shows " + std::to_string(kDrawingSide) + "x" +
           std::to_string(kDrawingSide);
  }
  if (request.Octaves != kOctaves) {
    return "has " + std::to_string(request.Octaves) + " octaves; the window shows " +
           std::to_string(kOctaves);
  }
  if (request.Look.Relief != 1) return "has relief " + NumberText(static_cast<float>(request.Look.Relief)) + "; the window's is 1";
  const Palette drawn = LandscapePalette(request.Seed);
  if (landscape.Colors.LandColor != drawn.LandColor ||
      landscape.Colors.WaterColor != drawn.WaterColor) {
    return "has colors of its own; the window draws them from the seed";
  }
  return std::nullopt;
}
