// Tests of the files that say how to make them again: the text fields of
// every PNG and EXR read back by a chunk reader of our own, by OpenEXR and
// by OpenImageIO's iinfo; --metadata; --like from each kind of file, with
// overriding options and from the window's save; and its errors.
#include <gtest/gtest.h>

#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LandscapeFiles.h"
#include "LandscapeMetadata.h"
#include "PngImages.h"
#include "PngWriter.h"
#include "RenderOptions.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text chunks of a PNG, keyword to text, read chunk by chunk as
// pngcheck -t lists them: tEXt is keyword NUL text; iTXt is keyword NUL,
// compression flag and method, language NUL, translated keyword NUL, text.
std::map<std::string, std::string> PngTexts(const fs::path& path) {
  const std::string bytes = ReadText(path);
  std::map<std::string, std::string> texts;
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return texts;
  std::size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t length = std::size_t{byte(at)} << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    const std::string type = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) break;
    const std::string data = bytes.substr(at + 8, length);
    const std::size_t nul = data.find('\0');
    if (type == "tEXt" && nul != std::string::npos) {
      texts[data.substr(0, nul)] = data.substr(nul + 1);
    } else if (type == "iTXt" && nul != std::string::npos && data.size() > nul + 2 && data[nul + 1] == 0) {
      const std::size_t language = data.find('\0', nul + 3);
      const std::size_t translated = data.find('\0', language + 1);
      texts[data.substr(0, nul)] = data.substr(translated + 1);
    } else if (type == "IDAT" && texts.empty()) {
      texts["(text after the image data?)"] = "";
    }
    at += 12 + length;
  }
  return texts;
}

class LandscapeMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "landscape-metadata-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }

 public:
  std::string At(const std::string& name) const { return (folder_ / name).string(); }

 protected:

  // Runs a program in the folder; its stdout and stderr go to files there.
  int Run(const std::string& program, const std::vector<std::string>& args, std::string* err = nullptr,
          std::string* out = nullptr) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, At("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, At("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (err) *err = ReadText(At("stderr"));
    if (out) *out = ReadText(At("stdout"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Render(const std::vector<std::string>& args, std::string* err = nullptr) {
    return Run(MARKVIDD_RENDER_PATH, args, err);
  }

  fs::path folder_;
};

// The outputs of one render, under one stem.
std::vector<std::string> Outputs(const LandscapeMetadata& test, const std::string& stem) {
  return {"--png",        test.At(stem + ".png"),   "--heightmap-png", test.At(stem + "16.png"),
          "--normal-map", test.At(stem + "n.png"),  "--exr",           test.At(stem + ".exr"),
          "--r16",        test.At(stem + ".r16"),   "--heights",       test.At(stem + ".f64"),
          "--metadata",   test.At(stem + ".json")};
}

std::vector<float> ExrHeights(const std::string& path) {
  Imf::InputFile exr(path.c_str());
  const Imath::Box2i window = exr.header().dataWindow();
  std::vector<float> values(static_cast<std::size_t>(window.max.x - window.min.x + 1) *
                            (window.max.y - window.min.y + 1));
  Imf::FrameBuffer frame;
  frame.insert("Y", Imf::Slice::Make(Imf::FLOAT, values.data(), window));
  exr.setFrameBuffer(frame);
  exr.readPixels(window.min.y, window.max.y);
  return values;
}

// Every output of `stem` equals the same output of `expected`: pictures
// decoded (with _actual and _diff on a mismatch), heights exactly.
void ExpectSameOutputs(const LandscapeMetadata& test, const std::string& expected,
                       const std::string& stem) {
  for (const char* ending : {".png", "n.png"}) {
    EXPECT_EQ(ComparePictures(ReadPng(test.At(expected + ending)), ReadPng(test.At(stem + ending)),
                              test.At(""), stem + ending),
              "");
  }
  const DecodedPng heightmap = ReadPng(test.At(stem + "16.png"));
  EXPECT_FALSE(heightmap.gray.empty());
  EXPECT_TRUE(heightmap.gray == ReadPng(test.At(expected + "16.png")).gray) << stem << "16.png";
  for (const char* ending : {".r16", ".f64"}) {
    EXPECT_TRUE(ReadText(test.At(stem + ending)) == ReadText(test.At(expected + ending)))
        << stem << ending;
  }
  EXPECT_TRUE(ExrHeights(test.At(stem + ".exr")) == ExrHeights(test.At(expected + ".exr")))
      << stem << ".exr";
}

struct Setting {
  const char* what;
  std::vector<std::string> args;
};

const Setting kSettings[] = {
    {"the window's", {"--seed", "45296.5", "--click-y", "300"}},
    {"a sea level, size and relief",
     {"--seed", "0.1", "--sea-level", "-12.3", "--size", "600x520", "--relief", "2.5"}},
    {"nine octaves, auto relief",
     {"--seed", "777.5", "--click-y", "400", "--size", "1025x1030", "--octaves", "9", "--relief", "auto"}},
    {"square cells", {"--seed", "8.5", "--click-y", "300", "--size", "1100x540", "--cells", "square"}},
    {"own colors, normalised", {"--seed", "31000", "--sea-level", "40", "--land-color", "#3A7D2C",
                                "--water-color", "10305f", "--normalize", "--exr-compression", "piz"}},
};

// The first setting replays from every kind of file, the others each from
// one of them in turn.
TEST_F(LandscapeMetadata, LikeRendersEveryOutputAgainFromEachKindOfFile) {
  const std::vector<std::string> sources = {"a.png", "a16.png", "an.png", "a.exr", "a.json"};
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    const Setting& setting = kSettings[i];
    SCOPED_TRACE(setting.what);
    std::vector<std::string> args = setting.args;
    const std::vector<std::string> outputs = Outputs(*this, "a");
    args.insert(args.end(), outputs.begin(), outputs.end());
    std::string err;
    ASSERT_EQ(Render(args, &err), 0) << err;
    const std::vector<std::string> from =
        i == 0 ? sources : std::vector<std::string>{sources[i % sources.size()]};
    for (const std::string& source : from) {
      SCOPED_TRACE(source);
      std::vector<std::string> like = {"--like", At(source)};
      const std::vector<std::string> again = Outputs(*this, "b");
      like.insert(like.end(), again.begin(), again.end());
      ASSERT_EQ(Render(like, &err), 0) << err;
      ExpectSameOutputs(*this, "a", "b");
    }
    // The command each file records renders it again too.
    const std::string command = ReadLandscape(At("a.png")).Command;
    ASSERT_TRUE(command.starts_with("markvidd-render ")) << command;
  }
}

// Options beside --like override its settings: a saved landscape rendered
// larger keeps its sea level, and any setting can be changed.
TEST_F(LandscapeMetadata, OptionsBesideLikeOverrideItsSettings) {
  std::string err;
  ASSERT_EQ(Render({"--seed", "45296.5", "--click-y", "300", "--png", At("saved.png")}, &err), 0) << err;
  struct Case {
    const char* what;
    std::vector<std::string> like;    // beside --like saved.png
    std::vector<std::string> direct;  // the same landscape named in full
  };
  const Case cases[] = {
      {"larger: the sea keeps its level", {"--size", "1024x1024"},
       {"--seed", "45296.5", "--sea-level", "-13.5", "--size", "1024x1024"}},
      {"another sea", {"--click-y", "200"}, {"--seed", "45296.5", "--click-y", "200"}},
      {"another seed and relief", {"--seed", "12", "--relief", "3"},
       {"--seed", "12", "--click-y", "300", "--relief", "3"}},
      {"another color", {"--water-color", "FF0000"},
       {"--seed", "45296.5", "--click-y", "300", "--water-color", "FF0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> like = {"--like", At("saved.png"), "--png", At("like.png")};
    like.insert(like.end(), c.like.begin(), c.like.end());
    ASSERT_EQ(Render(like, &err), 0) << err;
    // Under the same name in a folder of its own, so the commands compare.
    fs::create_directories(folder_ / "direct");
    std::vector<std::string> direct = c.direct;
    direct.insert(direct.end(), {"--png", At("direct/like.png")});
    ASSERT_EQ(Render(direct, &err), 0) << err;
    EXPECT_EQ(ComparePictures(ReadPng(At("direct/like.png")), ReadPng(At("like.png")), folder_, "like"),
              "");
    EXPECT_EQ(ReadLandscape(At("like.png")).Command, ReadLandscape(At("direct/like.png")).Command);
  }
}

// The window's save writes through the same library, so its picture replays.
TEST_F(LandscapeMetadata, TheWindowsSavedPictureReplays) {
  LandscapeRequest request;
  request.Seed = 45296.5f;
  request.ClickY = 300;
  LandscapeOutputs outputs;
  outputs.Png = At("markvidd-45296.5-300.png");
  outputs.HeightmapPng = At("markvidd-45296.5-300-height.png");
  WriteLandscapeFiles(request, outputs, [](const std::string&) {});
  std::string err;
  ASSERT_EQ(Render({"--like", outputs.HeightmapPng, "--png", At("again.png")}, &err), 0) << err;
  EXPECT_EQ(ComparePictures(ReadPng(outputs.Png), ReadPng(At("again.png")), folder_, "saved"), "");
  EXPECT_EQ(ComparePictures(ReadPng(MARKVIDD_GOLDEN_PICTURE), ReadPng(At("again.png")), folder_, "golden"), "");
  const RecordedLandscape saved = ReadLandscape(outputs.Png);
  EXPECT_EQ(saved.Command, "markvidd-render --seed 45296.5 --click-y 300 --png markvidd-45296.5-300.png");
  EXPECT_EQ(WhyNotInTheWindow(saved), std::nullopt);
}

// The web page's downloads name their landscape only by the command line in
// their Description; --like and the window take it from there.
TEST_F(LandscapeMetadata, APageDownloadReplaysFromItsDescription) {
  const DecodedPng golden = ReadPng(MARKVIDD_GOLDEN_PICTURE);
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(At("download.png").c_str(), "wb"),
                                                         std::fclose);
    ASSERT_TRUE(file);
    // Any picture will do: only its text names the landscape.
    MemoryPicture picture(4, 4);
    FileMetadata metadata;
    metadata.Description = "markvidd-render --seed 45296.5 --click-y 300 --png landscape.png";
    WriteRgbPng(file.get(), PixelsOf(picture.Dc()), metadata);
  }
  std::string err;
  ASSERT_EQ(Render({"--like", At("download.png"), "--png", At("again.png")}, &err), 0) << err;
  EXPECT_EQ(ComparePictures(golden, ReadPng(At("again.png")), folder_, "download"), "");
  EXPECT_EQ(WhyNotInTheWindow(ReadLandscape(At("download.png"))), std::nullopt);
}

// What each file carries: Software with the version, a description that is
// the command rendering that file by its own name, and the settings; read
// by our chunk reader, by OpenEXR and by OpenImageIO.
TEST_F(LandscapeMetadata, EveryPictureAndExrCarriesItsFields) {
  std::string err;
  std::vector<std::string> args = {"--seed", "45296.5", "--sea-level", "0.5", "--relief", "auto",
                                   "--size", "800x600", "--normalize"};
  const std::vector<std::string> outputs = Outputs(*this, "a");
  args.insert(args.end(), outputs.begin(), outputs.end());
  args.push_back("--exr-compression=none");
  ASSERT_EQ(Render(args, &err), 0) << err;
  const std::string settings =
      "--seed 45296.5 --sea-level 0.5";
  const std::string rest = " --size 800x600 --relief auto --normalize";
  const std::pair<const char*, std::string> files[] = {
      {"a.png", "--png a.png"}, {"a16.png", "--heightmap-png a16.png"}, {"an.png", "--normal-map an.png"}};
  for (const auto& [name, output] : files) {
    SCOPED_TRACE(name);
    const std::map<std::string, std::string> texts = PngTexts(At(name));
    EXPECT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts.at("Software"), std::string("Markvidd ") + MARKVIDD_VERSION);
    EXPECT_EQ(texts.at("Description"), "markvidd-render " + settings + " " + output + rest);
    const RecordedLandscape recorded = ParseLandscapeJson(texts.at("Markvidd"), name);
    EXPECT_EQ(recorded.Command, texts.at("Description"));
    EXPECT_EQ(recorded.Request.Width, 800);
    EXPECT_EQ(recorded.Request.Height, 600);
    EXPECT_EQ(recorded.Request.Seed, 45296.5f);
    EXPECT_EQ(recorded.Request.SeaLevel, 0.5f);
    EXPECT_EQ(recorded.Request.Look.Relief, AutoRelief(800, 600));
    EXPECT_TRUE(recorded.Mapping.Normalized);
    EXPECT_EQ(recorded.Colors.LandColor, LandscapePalette(45296.5f).LandColor);
  }

  Imf::InputFile exr(At("a.exr").c_str());
  const auto* comments = exr.header().findTypedAttribute<Imf::StringAttribute>("comments");
  const auto* software = exr.header().findTypedAttribute<Imf::StringAttribute>("software");
  const auto* landscape = exr.header().findTypedAttribute<Imf::StringAttribute>("Markvidd");
  ASSERT_TRUE(comments && software && landscape);
  EXPECT_EQ(comments->value(),
            "markvidd-render " + settings + " --exr a.exr --exr-compression none" + rest);
  EXPECT_EQ(software->value(), std::string("Markvidd ") + MARKVIDD_VERSION);
  EXPECT_EQ(ParseLandscapeJson(landscape->value(), "a.exr").Command, comments->value());
  EXPECT_EQ(exr.header().compression(), Imf::NO_COMPRESSION);

  // The JSON file names every output; its mapping reads the heightmap back
  // within a step.
  const RecordedLandscape json = ReadLandscape(At("a.json"));
  EXPECT_EQ(json.Command, "markvidd-render " + settings +
                              " --png a.png --heights a.f64 --heightmap-png a16.png --r16 a.r16"
                              " --exr a.exr --exr-compression none --normal-map an.png"
                              " --metadata a.json" + rest);
  const std::string raw = ReadText(At("a.f64"));
  const DecodedPng heightmap = ReadPng(At("a16.png"));
  ASSERT_EQ(raw.size(), heightmap.gray.size() * sizeof(double));
  const double step = (json.Mapping.High - json.Mapping.Low) / 65535;
  int wrong = 0;
  for (std::size_t i = 0; i < heightmap.gray.size(); ++i) {
    double height = 0;
    std::memcpy(&height, raw.data() + i * sizeof height, sizeof height);
    wrong += !(std::fabs(HeightOfSample(heightmap.gray[i], json.Mapping) - height) <= step);
  }
  EXPECT_EQ(wrong, 0) << "the recorded mapping does not read the heightmap back";

  // OpenImageIO sees the same fields: a PNG's Description as its
  // ImageDescription, an EXR's comments too.
  for (const char* name : {"a.png", "a.exr"}) {
    SCOPED_TRACE(name);
    std::string out;
    ASSERT_EQ(Run("iinfo", {"-v", At(name)}, &err, &out), 0) << err;
    EXPECT_NE(out.find("ImageDescription: \"markvidd-render " + settings), std::string::npos) << out;
    EXPECT_NE(out.find("Markvidd: \"{"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("Markvidd ") + MARKVIDD_VERSION), std::string::npos) << out;
  }
}

TEST_F(LandscapeMetadata, AFileWithoutSettingsGetsOneLineAndExitTwo) {
  { std::ofstream(At("notes.txt")) << "a landscape I liked\n"; }
  { std::ofstream(At("other.json")) << "{\"seed\": 3}\n"; }
  { std::ofstream(At("broken.json")) << "{\"format\": \"markvidd-landscape\", \"format_version\": 1}\n"; }
  { std::ofstream(At("fake.png")) << "\x89PNG\r\n\x1a\nnot really"; }
  struct Case {
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {MARKVIDD_GOLDEN_PICTURE, "holds no Markvidd landscape settings (no Markvidd field)"},
      {At("notes.txt"), "holds no Markvidd landscape settings (neither a PNG, an EXR nor their JSON)"},
      {At("other.json"), "holds no Markvidd landscape settings"},
      {At("broken.json"), "the landscape field lacks 'seed'"},
      {At("fake.png"), "is not a PNG that can be read: Read Error"},
      {At("missing.png"), "cannot read it: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string err;
    EXPECT_EQ(Render({"--like", c.file, "--png", At("out.png")}, &err), 2);
    EXPECT_EQ(err, "markvidd-render: --like: " + c.file + ": " + c.message + "\n");
    EXPECT_FALSE(fs::exists(At("out.png")));
  }
}

}  // namespace
