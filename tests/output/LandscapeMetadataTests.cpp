// Tests of the text fields' contents: the command line each file records
// and the JSON of the settings read back exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "LandscapeMetadata.h"

namespace {

LandscapeRequest Window(float seed, float ClickY) {
  LandscapeRequest request;
  request.Seed = seed;
  request.ClickY = ClickY;
  return request;
}

TEST(RenderCommand, NamesWhatDiffersFromTheWindowAndQuotesWhatTheShellWouldChange) {
  struct Case {
    LandscapeRequest request;
    std::vector<CommandOutput> outputs;
    std::string command;
  };
  LandscapeRequest large = Window(0.1f, -40.5f);
  large.Width = 1024;
  large.Height = 700;
  large.Octaves = 9;
  large.Look.SquareCells = true;
  large.ReliefAuto = true;
  LandscapeRequest colored = Window(45296.5f, 300);
  colored.SeaLevel = 12.25f;
  colored.Look.Relief = 2.5;
  colored.Look.LandColor = 0x2C7D3A;  // red 3A, green 7D, blue 2C
  colored.Normalize = true;
  const Case cases[] = {
      {Window(45296.5f, 300), {{"--png", "land.png"}},
       "markvidd-render --seed 45296.5 --click-y 300 --png land.png"},
      {large, {{"--exr", "h.exr"}, {"--exr-compression", "piz"}},
       "markvidd-render --seed 0.1 --click-y -40.5 --exr h.exr --exr-compression piz --size 1024x700"
       " --octaves 9 --cells square --relief auto"},
      {colored, {{"--heightmap-png", "my land.png"}},
       "markvidd-render --seed 45296.5 --sea-level 12.25 --heightmap-png 'my land.png' --relief 2.5"
       " --land-color 3A7D2C --normalize"},
      {Window(1, 2), {{"--png", "it's.png"}, {"--r16", "$HOME.r16"}, {"--heights", ""}},
       "markvidd-render --seed 1 --click-y 2 --png 'it'\\''s.png' --r16 '$HOME.r16' --heights ''"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderCommand(c.request, c.outputs), c.command);
}

// Every setting reads back as it was written, single-precision values
// exactly, whatever their decimal length.
TEST(LandscapeJson, ReadsBackEverySettingExactly) {
  std::vector<LandscapeRequest> requests = {Window(45296.5f, 300), Window(0.1f, -0.0f),
                                            Window(86399.99f, 1e-7f)};
  LandscapeRequest other = Window(std::nextafter(1000.0f, 2000.0f), 123.456f);
  other.Width = 2049;
  other.Height = 1025;
  other.Octaves = 10;
  other.SeaLevel = -0.3f;
  other.Look.SquareCells = true;
  other.Look.Relief = 3.3f;
  other.Look.WaterColor = 0x010203;
  other.Normalize = true;
  requests.push_back(other);
  for (const LandscapeRequest& request : requests) {
    SCOPED_TRACE(request.Seed);
    const HeightMapping mapping = request.Normalize ? HeightMapping{-611.0625, 598.123456789, true}
                                                    : HeightMapping{};
    const RecordedLandscape read =
        ParseLandscapeJson(LandscapeJson(request, mapping, "the command"), "test");
    EXPECT_EQ(std::signbit(read.Request.ClickY), std::signbit(request.ClickY));
    EXPECT_EQ(read.Request.Seed, request.Seed);
    EXPECT_EQ(read.Request.ClickY, request.ClickY);
    EXPECT_EQ(read.Request.SeaLevel, request.SeaLevel);
    EXPECT_EQ(read.Request.Width, request.Width);
    EXPECT_EQ(read.Request.Height, request.Height);
    EXPECT_EQ(read.Request.Octaves, request.Octaves);
    EXPECT_EQ(read.Request.Look.SquareCells, request.Look.SquareCells);
    EXPECT_EQ(read.Request.Look.Relief, request.Look.Relief);
    EXPECT_EQ(read.Request.Look.LandColor, request.Look.LandColor);
    EXPECT_EQ(read.Request.Look.WaterColor, request.Look.WaterColor);
    EXPECT_EQ(read.Request.Normalize, request.Normalize);
    EXPECT_EQ(read.Colors.LandColor, LandscapePalette(request.Seed, request.Look).LandColor);
    EXPECT_EQ(read.Mapping.Low, mapping.Low);
    EXPECT_EQ(read.Mapping.High, mapping.High);
    EXPECT_EQ(read.Command, "the command");
  }
}

TEST(LandscapeJson, SettingsOfAnotherKindAreRefusedInOneLine) {
  const std::string good = LandscapeJson(Window(1, 2), {}, "c");
  struct Case {
    std::string json;
    const char* message;
  };
  std::string seedNotFloat = good;
  seedNotFloat.replace(seedNotFloat.find("\"seed\":1.0"), 10, "\"seed\":0.1");
  std::string newer = good;
  newer.replace(newer.find("\"format_version\":1"), 18, "\"format_version\":2");
  std::string cells = good;
  cells.replace(cells.find("\"window\""), 8, "\"round\"");
  const Case cases[] = {
      {"[1, 2]", "s: the landscape field is not JSON"},
      {"{\"format\": \"other\"}", "s: holds no Markvidd landscape settings"},
      {seedNotFloat, "s: the landscape field's 'seed' is no single-precision number"},
      {newer, "s: holds landscape settings of a newer Markvidd"},
      {cells, "s: has cells this Markvidd does not make"},
  };
  for (const Case& c : cases) {
    try {
      ParseLandscapeJson(c.json, "s");
      ADD_FAILURE() << c.json << " was read";
    } catch (const MetadataError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.json;
    }
  }
}

}  // namespace
