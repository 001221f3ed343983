// Tests of the markvidd-render tool, run as a process: the golden landscape,
// its outputs against the same render in this process, and its errors, after
// which no file may be left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Parallel.h"
#include "PngImages.h"
#include "PngWriter.h"
#include "RenderLandscape.h"
#include "ScratchFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The golden landscape: the README's sample picture, which it says is this
// seed and click. To regenerate it on purpose, after reviewing the picture:
//   build/markvidd-render --seed 45296.5 --click-y 300 --png docs/sample.png
constexpr float kGoldenSeed = 45296.5f;
constexpr float kGoldenClick = 300;
const fs::path kGoldenPicture = MARKVIDD_GOLDEN_PICTURE;

// PNG color types.
constexpr int kPngGray = 0;
constexpr int kPngRgb = 2;

struct ToolRun {
  int exitCode = -1;
  long peakKibibytes = 0;  // the largest resident size it had
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<unsigned char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
    lines.push_back(text.substr(start, at - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// How the tool's process differs from a plain run.
struct ChildSetup {
  std::vector<int> closed = {};  // descriptors closed when it starts
  int standardOutput = -1;      // its stdout instead of the log file
  rlim_t fileSizeLimit = 0;     // RLIMIT_FSIZE in bytes; 0: none
  rlim_t memoryLimit = 0;       // RLIMIT_AS in bytes; 0: none
  rlim_t processLimit = 0;      // RLIMIT_NPROC; 0: none
  uid_t user = 0;               // runs as this user and group; 0: as the test
  std::vector<int> ignored = {};  // signals it inherits as ignored, as from nohup
  int descriptor5 = -1;         // its descriptor 5
};

// A user and group no process has, so that a limit on processes counts the
// tool's threads alone.
constexpr uid_t kStranger = 54321;
// The user and group the system calls nobody.
constexpr uid_t kNobody = 65534;

// A scratch folder for the outputs and one beside it for the tool's
// stdout and stderr, so the output folder holds only what the tool left.
class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(out_); }
  // A failed test keeps its folder, with any _actual and _diff pictures in it.
  void TearDown() override {
    if (HasFailure()) scratch_.Keep();
  }

  // Starts the tool in the output folder; 0 if it could not be started.
  pid_t Start(const std::vector<std::string>& args, const ChildSetup& setup = {}) {
    const std::string outLog = (root_ / "stdout").string();
    const std::string errLog = (root_ / "stderr").string();
    const std::string folder = out_.string();
    // Gone until the tool opens them, so a wait for its first status text
    // never reads the last run's.
    fs::remove(outLog);
    fs::remove(errLog);
    std::vector<std::string> all = {MARKVIDD_RENDER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A sanitized build's leak check starts a thread of its own at the end,
    // which a limit on processes may forbid; under such a limit it is off.
    std::vector<std::string> environment;
    std::string sanitizerOptions;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      if (text.starts_with("ASAN_OPTIONS=")) {
        sanitizerOptions = text.substr(text.find('=') + 1);
      } else {
        environment.push_back(text);
      }
    }
    if (setup.processLimit > 0) sanitizerOptions += ":detect_leaks=0";
    if (!sanitizerOptions.empty()) environment.push_back("ASAN_OPTIONS=" + sanitizerOptions);
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      const int out = setup.standardOutput >= 0
                          ? setup.standardOutput
                          : open(outLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) {
        _exit(127);
      }
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (setup.fileSizeLimit > 0) {
        const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (setup.memoryLimit > 0) {
        const rlimit limit{setup.memoryLimit, setup.memoryLimit};
        setrlimit(RLIMIT_AS, &limit);
      }
      if (setup.processLimit > 0) {
        const rlimit limit{setup.processLimit, setup.processLimit};
        setrlimit(RLIMIT_NPROC, &limit);
      }
      if (setup.user != 0 && (setgroups(0, nullptr) != 0 || setgid(setup.user) != 0 ||
                              setuid(setup.user) != 0)) {
        _exit(127);
      }
      for (int signal : setup.ignored) std::signal(signal, SIG_IGN);
      if (setup.descriptor5 >= 0 && dup2(setup.descriptor5, 5) < 0) _exit(127);
      for (int fd : setup.closed) close(fd);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  // Waits for the tool; a run ended by a signal has exit code -signal. One
  // that hangs is killed after a minute, so a fault cannot stop the suite.
  ToolRun Finish(pid_t pid) {
    ToolRun run;
    if (pid != 0) {
      int status = 0;
      rusage usage {};
      for (int wait = 0; wait4(pid, &status, WNOHANG, &usage) == 0; ++wait) {
        if (wait == 60000) {
          ADD_FAILURE() << "the tool hangs";
          kill(pid, SIGKILL);
        }
        usleep(1000);
      }
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      run.peakKibibytes = usage.ru_maxrss;
    }
    run.out = ReadText(root_ / "stdout");
    run.err = ReadText(root_ / "stderr");
    return run;
  }

  ToolRun Run(const std::vector<std::string>& args) { return Finish(Start(args)); }

  std::string Out(const std::string& name) const { return (out_ / name).string(); }

  std::vector<std::string> OutputFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  ScratchFolder scratch_{"markvidd-render"};
  const fs::path& root_ = scratch_.Path();
  const fs::path out_ = root_ / "out";
};

// The same landscape rendered in this process.
struct Reference {
  Reference(int width, int height, float seed, float clickY, int octaves = kOctaves) {
    dc = CreateCompatibleDC(0);
    bitmap = CreateCompatibleBitmap(dc, width, height);
    SelectObject(dc, bitmap);
    InterpolationState state;
    RandomSource random;
    heights = RenderLandscape(width, height, seed, clickY, state, random, dc,
                              [](const std::string&) {}, octaves);
  }
  ~Reference() {
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  HDC dc = 0;
  HBITMAP bitmap = 0;
  Grid heights;
};

// The reference's picture as the decoded form of an 8-bit RGB PNG.
DecodedPng PictureOf(const Reference& reference) {
  DecodedPng picture;
  picture.width = reference.heights.Columns();
  picture.height = reference.heights.Rows();
  picture.bitDepth = 8;
  picture.colorType = kPngRgb;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const PackedColor color = GetPixel(reference.dc, x, y);
      picture.rgb.push_back(static_cast<unsigned char>(RedOf(color)));
      picture.rgb.push_back(static_cast<unsigned char>(GreenOf(color)));
      picture.rgb.push_back(static_cast<unsigned char>(BlueOf(color)));
    }
  }
  return picture;
}

// The PNG at `path` is 8-bit RGB and holds exactly the reference pixels; if
// not, NAME_actual.png and NAME_diff.png go into `folder`.
void ExpectPictureOf(const fs::path& path, const Reference& reference, const fs::path& folder,
                     const std::string& name) {
  const DecodedPng png = ReadPng(path);
  EXPECT_EQ(png.bitDepth, 8);
  EXPECT_EQ(png.colorType, kPngRgb);
  EXPECT_EQ(ComparePictures(PictureOf(reference), png, folder, name), "")
      << "against the in-process render";
}

void ExpectHeightsOf(const std::vector<unsigned char>& bytes, const Grid& heights) {
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(heights.Columns()) * heights.Rows() * 8);
  int wrong = 0;
  std::size_t at = 0;
  for (int y = 0; y < heights.Rows(); ++y) {
    for (int x = 0; x < heights.Columns(); ++x, at += 8) {
      std::uint64_t bits = 0;
      for (int b = 7; b >= 0; --b) bits = bits << 8 | bytes[at + b];
      wrong += std::bit_cast<double>(bits) != heights(x, y);
    }
  }
  EXPECT_EQ(wrong, 0) << "heights differ from the in-process render";
}

const std::vector<std::string> kStatusLines = {
    "Generar...", "6%",  "13%", "19%", "25%", "31%", "38%", "44%", "50%", "52%",
    "53%",        "55%", "57%", "59%", "60%", "62%", "64%", "66%", "67%", "69%",
    "71%",        "73%", "74%", "76%", "78%", "80%", "81%", "83%", "85%", "87%",
    "88%",        "90%", "92%", "94%", "95%", "97%", "99%"};

TEST_F(RenderTool, GoldenLandscape) {
  const ToolRun run = Run({"--seed", "45296.5", "--click-y", "300", "--png", Out("land.png"),
                           "--heights", Out("land.f64"), "--heightmap-png", Out("land16.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // On a pipe: the status texts one per line, then each file with its size.
  std::vector<std::string> lines = LinesOf(run.err);
  ASSERT_EQ(lines.size(), kStatusLines.size() + 3) << run.err;
  const std::vector<std::string> wrote(lines.end() - 3, lines.end());
  lines.resize(kStatusLines.size());
  EXPECT_EQ(lines, kStatusLines);
  const std::string files[] = {Out("land.png"), Out("land.f64"), Out("land16.png")};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(wrote[i].starts_with("wrote " + files[i] + ": ")) << wrote[i];
    EXPECT_TRUE(wrote[i].ends_with(std::to_string(fs::file_size(files[i])) + " bytes)")) << wrote[i];
  }
  EXPECT_EQ(run.out, "");

  EXPECT_EQ(ComparePictures(ReadPng(kGoldenPicture), ReadPng(Out("land.png")), root_, "golden"),
            "")
      << "against " << kGoldenPicture;

  const Reference reference(kDrawingSide, kDrawingSide, kGoldenSeed, kGoldenClick);
  ExpectPictureOf(Out("land.png"), reference, root_, "in_process");
  ExpectHeightsOf(ReadBytes(Out("land.f64")), reference.heights);

  const DecodedPng heightmap = ReadPng(Out("land16.png"));
  ASSERT_EQ(heightmap.width, kDrawingSide);
  ASSERT_EQ(heightmap.height, kDrawingSide);
  ASSERT_EQ(heightmap.bitDepth, 16);
  ASSERT_EQ(heightmap.colorType, kPngGray);
  int wrong = 0;
  for (int y = 0; y < kDrawingSide; ++y) {
    for (int x = 0; x < kDrawingSide; ++x) {
      wrong += heightmap.gray[static_cast<std::size_t>(y) * kDrawingSide + x] !=
               HeightmapValue(reference.heights(x, y));
    }
  }
  EXPECT_EQ(wrong, 0) << "heightmap samples differ from the heights";
  std::vector<std::string> left = OutputFolder();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"land.f64", "land.png", "land16.png"}))
      << "no temporary file stays behind";
}

TEST_F(RenderTool, OtherSizeAndInlineValues) {
  const ToolRun run =
      Run({"--size=600x520", "--seed=-12.25", "--click-y=-40.5", "--png=" + Out("wide.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Reference reference(600, 520, -12.25f, -40.5f);
  ExpectPictureOf(Out("wide.png"), reference, root_, "wide");
}

// Finer detail on a larger landscape, made with one thread and with three:
// both give the picture this process makes with all cores.
TEST_F(RenderTool, MoreOctavesWithAnyThreadCount) {
  const Reference reference(1025, 1030, 777.5f, 500, 9);
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const ToolRun run = Run({"--size", "1025x1030", "--seed", "777.5", "--click-y", "500",
                             "--octaves", "9", "--threads", threads, "--png", Out("fine.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("\n11%\n"), std::string::npos) << "nine octaves report 2 / 9 / 2";
    ExpectPictureOf(Out("fine.png"), reference, root_, std::string("fine_") + threads);
  }
}

// The share of a picture's pixels that are fully white or fully black: with
// the sea below every height, the land shaded fully by its slope.
struct FullShade {
  double white = 0;
  double black = 0;
};
FullShade FullShadeOf(const DecodedPng& picture) {
  FullShade share;
  const int pixels = picture.width * picture.height;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      share.white += picture.Rgb(x, y) == 0xFFFFFF;
      share.black += picture.Rgb(x, y) == 0x000000;
    }
  }
  share.white /= pixels;
  share.black /= pixels;
  return share;
}

// The same landscape on twice the window's lattice cells: at relief 1 its
// slopes are halved and little land is shaded fully; at auto it shades as the
// window's picture does. Somewhat more fully, as the finer pixels sample the
// cosine's steepest middle of the finest cells that the window's pixels,
// each about one cell wide, average over: about 1.24 times the window's
// share here.
TEST_F(RenderTool, AutoReliefShadesALargerSizeAsTheWindow) {
  for (const char* seed : {"45296.5", "777.5", "31000"}) {
    SCOPED_TRACE(seed);
    FullShade shares[3];
    const std::vector<std::vector<std::string>> runs = {
        {"--size", "573x573"}, {"--size", "1145x1145", "--relief", "auto"}, {"--size", "1145x1145"}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
      std::vector<std::string> args = {"--seed", seed, "--sea-level", "-1020", "--png", Out("a.png")};
      args.insert(args.end(), runs[i].begin(), runs[i].end());
      const ToolRun run = Run(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      shares[i] = FullShadeOf(ReadPng(Out("a.png")));
    }
    const FullShade& window = shares[0];
    const FullShade& automatic = shares[1];
    const FullShade& plain = shares[2];
    ASSERT_GT(window.white, 0.01);
    ASSERT_GT(window.black, 0.01);
    EXPECT_NEAR(automatic.white, window.white, 0.35 * window.white);
    EXPECT_NEAR(automatic.black, window.black, 0.35 * window.black);
    EXPECT_LT(plain.white, 0.1 * window.white);
    EXPECT_LT(plain.black, 0.1 * window.black);
  }
}

// Options at the values that draw the window's landscape give its files: the
// picture, the heightmap and the normal map of the plain command, decoded.
TEST_F(RenderTool, DefaultValuesGiveTheDefaultFiles) {
  const std::vector<std::string> plain = {"--seed", "45296.5", "--click-y", "300"};
  const Palette drawn = LandscapePalette(kGoldenSeed);
  const auto hex = [](PackedColor color) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", RedOf(color), GreenOf(color), BlueOf(color));
    return std::string(text);
  };
  const std::vector<std::vector<std::string>> same = {
      {"--relief", "1"},
      {"--relief", "auto"},  // at the window's size
      {"--cells", "square"},  // on a square the window's cells
      {"--land-color", hex(drawn.LandColor), "--water-color", "#" + hex(drawn.WaterColor)},
  };
  const auto render = [&](const std::vector<std::string>& extra, const std::string& stem) {
    std::vector<std::string> args = plain;
    args.insert(args.end(), extra.begin(), extra.end());
    for (const char* kind : {"--png", "--heightmap-png", "--normal-map"}) {
      args.push_back(kind);
      args.push_back(Out(stem + kind + ".png"));
    }
    return Run(args);
  };
  ASSERT_EQ(render({}, "plain").exitCode, 0);
  EXPECT_EQ(ComparePictures(ReadPng(kGoldenPicture), ReadPng(Out("plain--png.png")), root_, "golden"),
            "");
  for (std::size_t i = 0; i < same.size(); ++i) {
    SCOPED_TRACE(same[i][0] + " " + same[i][1]);
    const std::string stem = "same" + std::to_string(i);
    const ToolRun run = render(same[i], stem);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* kind : {"--png", "--normal-map"}) {
      EXPECT_EQ(ComparePictures(ReadPng(Out(std::string("plain") + kind + ".png")),
                                ReadPng(Out(stem + kind + ".png")), root_, stem + kind),
                "");
    }
    EXPECT_EQ(ReadPng(Out("plain--heightmap-png.png")).gray,
              ReadPng(Out(stem + "--heightmap-png.png")).gray);
  }
}

struct ErrorCase {
  const char* what;
  std::vector<std::string> args;  // "{out}" stands for the output folder
  const char* message;            // part of the one-line error
};

const std::string kPng = "{out}/a.png";

const ErrorCase kErrorCases[] = {
    {"unknown option", {"--seed", "1", "--click-y", "2", "--png", kPng, "--colour", "red"},
     "unknown option '--colour'"},
    {"stray argument", {"--seed", "1", "--click-y", "2", "--png", kPng, "extra"},
     "unexpected argument 'extra'"},
    {"value missing at the end", {"--click-y", "2", "--png", kPng, "--seed"},
     "missing value for --seed"},
    {"value missing before an option", {"--seed", "--click-y", "2", "--png", kPng},
     "missing value for --seed"},
    {"empty path", {"--seed", "1", "--click-y", "2", "--png="}, "missing value for --png"},
    {"seed not a number", {"--seed", "abc", "--click-y", "2", "--png", kPng},
     "--seed: 'abc' is not a number"},
    {"click with trailing text", {"--seed", "1", "--click-y", "12x", "--png", kPng},
     "--click-y: '12x' is not a number"},
    {"empty number", {"--seed", "1", "--click-y=", "--png", kPng}, "--click-y: '' is not a number"},
    {"seed NaN", {"--seed", "nan", "--click-y", "2", "--png", kPng}, "'nan' is not a number"},
    {"click infinite", {"--seed", "1", "--click-y", "-inf", "--png", kPng}, "'-inf' is not a number"},
    {"seed beyond single precision", {"--seed", "1e39", "--click-y", "2", "--png", kPng},
     "out of range for single precision"},
    {"size below 513", {"--seed", "1", "--click-y", "2", "--png", kPng, "--size", "512x573"},
     "--size: 512x573 is out of range"},
    {"size above 32768", {"--seed", "1", "--click-y", "2", "--png", kPng, "--size", "573x32769"},
     "--size: 573x32769 is out of range: each side must be 513 ... 32768"},
    {"width above 32768", {"--seed", "1", "--click-y", "2", "--png", kPng, "--size", "32769x573"},
     "--size: 32769x573 is out of range: each side must be 513 ... 32768"},
    {"size beyond int", {"--seed", "1", "--click-y", "2", "--png", kPng, "--size", "99999999999x600"},
     "out of range"},
    {"size without height", {"--seed", "1", "--click-y", "2", "--png", kPng, "--size", "573"},
     "is not WxH"},
    {"size with sign", {"--seed", "1", "--click-y", "2", "--png", kPng, "--size", "+600x600"},
     "is not WxH"},
    {"no octaves", {"--seed", "1", "--click-y", "2", "--png", kPng, "--octaves", "0"},
     "--octaves: 0 is out of range: it must be 1 ... 13"},
    {"too many octaves", {"--seed", "1", "--click-y", "2", "--png", kPng, "--octaves=14"},
     "--octaves: 14 is out of range: it must be 1 ... 13"},
    {"the largest octave count on a size too small for it",
     {"--seed", "1", "--click-y", "2", "--png", kPng, "--octaves", "13", "--size",
      "32768x16384"},
     "--size: 32768x16384 is too small for 13 octaves: each side must be at least 16385"},
    {"twelve octaves on a size too small for them",
     {"--seed", "1", "--click-y", "2", "--png", kPng, "--octaves", "12", "--size", "8193x8192"},
     "--size: 8193x8192 is too small for 12 octaves: each side must be at least 8193"},
    {"octaves not a count", {"--seed", "1", "--click-y", "2", "--png", kPng, "--octaves", "8.5"},
     "--octaves: '8.5' is not a whole number"},
    {"size too small for the octaves",
     {"--seed", "1", "--click-y", "2", "--png", kPng, "--octaves", "9", "--size", "1025x1024"},
     "--size: 1025x1024 is too small for 9 octaves: each side must be at least 1025"},
    {"no threads", {"--seed", "1", "--click-y", "2", "--png", kPng, "--threads", "0"},
     "--threads: 0 is out of range: it must be 1 ... 1024"},
    {"threads not a count", {"--seed", "1", "--click-y", "2", "--png", kPng, "--threads=-2"},
     "--threads: '-2' is not a whole number"},
    {"no output", {"--seed", "1", "--click-y", "2"}, "no output: give at least one of --png"},
    {"no sea", {"--seed", "1", "--png", kPng}, "missing --sea-level H or --click-y Y"},
    {"sea level and click", {"--seed", "1", "--sea-level", "3", "--click-y", "2", "--png", kPng},
     "--sea-level and --click-y both set the sea"},
    {"sea level above the range", {"--seed", "1", "--sea-level", "1020.5", "--png", kPng},
     "--sea-level: 1020.5 is out of range: it must be -1020 ... 1020"},
    {"sea level below the range", {"--seed", "1", "--sea-level=-4e3", "--png", kPng},
     "--sea-level: -4e3 is out of range"},
    {"sea level not a number", {"--seed", "1", "--sea-level", "nan", "--png", kPng},
     "--sea-level: 'nan' is not a number"},
    {"quiet with a value", {"--seed", "1", "--click-y", "2", "--png", kPng, "--quiet=yes"},
     "--quiet takes no value"},
    {"same file twice", {"--seed", "1", "--click-y", "2", "--png", kPng, "--heights", kPng},
     "two outputs name the same file"},
    {"same file for the new outputs",
     {"--seed", "1", "--sea-level", "0", "--r16", "{out}/h", "--exr", "{out}/e", "--normal-map",
      "{out}/h"},
     "two outputs name the same file"},
    {"bad path for the EXR", {"--seed", "1", "--sea-level", "0", "--exr", "{out}/no/h.exr"},
     "cannot write {out}/no/h.exr"},
    {"folder that does not exist", {"--seed", "1", "--click-y", "2", "--png", "{out}/no/a.png"},
     "cannot write {out}/no/a.png: No such file or directory"},
    {"good picture path, bad heights path",
     {"--seed", "1", "--click-y", "2", "--png", kPng, "--heights", "{out}/no/h.f64"},
     "cannot write {out}/no/h.f64"},
    {"good picture path, bad heightmap path",
     {"--seed", "1", "--click-y", "2", "--png", kPng, "--heightmap-png", "{out}/no/h.png"},
     "cannot write {out}/no/h.png"},
    {"picture path is a folder", {"--seed", "1", "--click-y", "2", "--png", "{out}/folder"},
     "cannot write {out}/folder"},
    {"output given twice", {"--seed", "1", "--click-y", "2", "--png", kPng, "--png", "{out}/b.png"},
     "--png is given twice: give each option once"},
    {"setting given twice", {"--seed", "1", "--seed=2", "--click-y", "2", "--png", kPng},
     "--seed is given twice"},
    {"flag given twice", {"--seed", "1", "--click-y", "2", "--png", kPng, "--quiet", "--quiet"},
     "--quiet is given twice"},
    {"help in both spellings", {"-h", "--help"}, "--help is given twice"},
    {"relief below 0", {"--seed", "1", "--click-y", "2", "--png", kPng, "--relief", "-1"},
     "--relief: -1 is out of range: it must be 0 ... 1000 or auto"},
    {"relief above 1000", {"--seed", "1", "--click-y", "2", "--png", kPng, "--relief=1001"},
     "--relief: 1001 is out of range"},
    {"unknown EXR compression", {"--seed", "1", "--sea-level", "0", "--exr", "{out}/a.exr", "--exr-compression", "lz4"},
     "--exr-compression: 'lz4' is not one of none, zip, piz"},
    {"unknown cells", {"--seed", "1", "--click-y", "2", "--png", kPng, "--cells", "round"},
     "--cells: 'round' is not one of window, square"},
    {"land color too short", {"--seed", "1", "--click-y", "2", "--png", kPng, "--land-color", "12345"},
     "--land-color: '12345' is not a color: give RRGGBB or #RRGGBB"},
    {"water color not hexadecimal",
     {"--seed", "1", "--click-y", "2", "--png", kPng, "--water-color", "#12345G"},
     "--water-color: '#12345G' is not a color"},
    {"color with two hashes", {"--seed", "1", "--click-y", "2", "--png", kPng, "--land-color=##123456"},
     "is not a color"},
    {"relief neither number nor auto", {"--seed", "1", "--click-y", "2", "--png", kPng, "--relief", "Auto"},
     "--relief: 'Auto' is not a number"},
};

std::string WithFolder(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find("{out}")) != std::string::npos;) {
    text.replace(at, 5, folder);
  }
  return text;
}

TEST_F(RenderTool, BadInputFailsWithOneLineAndLeavesNoFile) {
  fs::create_directory(out_ / "folder");
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(WithFolder(arg, out_.string()));
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2);
    const std::vector<std::string> lines = LinesOf(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(lines[0].starts_with("markvidd-render: ")) << lines[0];
    EXPECT_NE(lines[0].find(WithFolder(c.message, out_.string())), std::string::npos) << lines[0];
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(out_ / "folder"));
  }
}


// The safety table: each case prepares the output folder, runs the tool in
// it and checks what it left. "{out}" in an argument stands for the output
// folder and "{deep}" for a path the case builds.

const std::string kOld = "old";

// Reads a pipe or FIFO on a thread of its own until Bytes() is called after
// the tool has ended.
class Drain {
 public:
  // A FIFO: opened for reading here, with a writer of our own kept open so
  // that the end comes only from Bytes(), whatever the tool did.
  explicit Drain(const fs::path& fifo) {
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) fcntl(reader, F_SETFL, 0);
    Start(reader);
  }
  // The read end of a pipe whose write end is the tool's.
  explicit Drain(int reader) { Start(reader); }
  std::string Bytes() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }
  ~Drain() { Bytes(); }

 private:
  void Start(int fd) {
    if (fd < 0) return;
    thread_ = std::thread([this, fd] {
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes_.append(buffer, n);
      close(fd);
    });
  }
  int writer_ = -1;
  std::thread thread_;
  std::string bytes_;
};

// A path of exactly `length` bytes under `folder`, through folders made on
// the way, to a file name of at most NAME_MAX bytes.
fs::path DeepPath(const fs::path& folder, std::size_t length) {
  constexpr std::size_t kPart = 200;
  std::string path = folder.string();
  // Room left for "/", a folder, "/" and a name of at least one byte.
  while (length - path.size() > 1 + kPart + 1 + 1) {
    path += "/" + std::string(kPart, 'd');
    fs::create_directory(path);
  }
  return path + "/" + std::string(length - path.size() - 1, 'f');
}

struct SafetyCase {
  const char* what;
  std::vector<std::string> args;
  ChildSetup setup;
  int exitCode;
  const char* message;  // in the one error line; nullptr: no error
  bool rootOnly = false;
};

bool IsPngOfWindowSize(const std::string& path) {
  const DecodedPng png = ReadPng(path);
  return png.width == kDrawingSide && png.height == kDrawingSide;
}

TEST_F(RenderTool, SafeInEveryFailure) {
  const std::vector<std::string> run = {"--seed", "1", "--click-y", "300"};
  const std::vector<std::string> png = {"--png", "{out}/a.png"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = run;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::string longName(NAME_MAX, 'n');
  const std::string tooLongName(NAME_MAX + 1, 'n');

  struct Check {
    SafetyCase c;
    std::function<void()> before;  // prepares the output folder
    std::function<void()> after;   // checks what the tool left
  };
  std::unique_ptr<Drain> drain;
  int pipeEnds[2] = {-1, -1};
  std::map<std::string, std::string> vars;
  std::string skipped;  // set by a case that cannot run here
  const auto folderIs = [&](std::vector<std::string> names) {
    std::vector<std::string> left = OutputFolder();
    std::sort(left.begin(), left.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(left, names) << "exactly these files are left";
  };
  const auto old = [&](const std::string& name) { std::ofstream(out_ / name) << kOld; };
  const auto isOld = [&](const std::string& name) {
    EXPECT_TRUE(ReadText(out_ / name) == kOld) << name << " keeps its old content";
  };
  const auto isNew = [&](const std::string& name) {
    EXPECT_TRUE(IsPngOfWindowSize(Out(name))) << name << " is the new picture";
  };
  // A file in the output folder, open at `deleted`, whose name is gone; it
  // holds more than a picture, so that a write that does not truncate shows.
  int deleted = -1;
  bool deletedAsStdout = false;
  const auto MakeDeleted = [&] {
    const fs::path path = out_ / "del.png";
    std::ofstream(path) << std::string(std::size_t{4} << 20, 'x');
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    fs::remove(path);
    return fd;
  };
  const auto deletedIsPng = [&] {
    struct stat entry {};
    ASSERT_EQ(fstat(deleted, &entry), 0);
    std::string bytes(static_cast<std::size_t>(entry.st_size), '\0');
    ASSERT_EQ(pread(deleted, bytes.data(), bytes.size(), 0), entry.st_size);
    std::ofstream(root_ / "deleted.png", std::ios::binary) << bytes;
    EXPECT_TRUE(IsPngOfWindowSize((root_ / "deleted.png").string())) << "the bytes written";
    EXPECT_LT(entry.st_size, std::size_t{4} << 20) << "the old bytes are gone";
    std::vector<std::string> left = OutputFolder();
    std::erase(left, "stdout");
    EXPECT_EQ(left, std::vector<std::string>{}) << "no file by the link's text";
  };
  // The folders open to kStranger, whose processes the limit counts.
  [[maybe_unused]] const auto openToStranger = [&] {
    fs::permissions(root_, fs::perms::all);
    fs::permissions(out_, fs::perms::all);
  };
  const auto drainedIsPng = [&] {
    std::ofstream(root_ / "drained.png", std::ios::binary) << drain->Bytes();
    EXPECT_TRUE(IsPngOfWindowSize((root_ / "drained.png").string())) << "the bytes piped out";
  };

  const Check checks[] = {
      {{"stderr closed at start", with(png), {{2}}, 0, nullptr}, [] {},
       [&] { isNew("a.png"); folderIs({"a.png"}); }},
      {{"stdin, stdout and stderr closed at start", with(png), {{0, 1, 2}}, 0, nullptr}, [] {},
       [&] { isNew("a.png"); folderIs({"a.png"}); }},
      {{"same file with ./", with({"--png", "{out}/a.png", "--heights", "{out}/./a.png"}), {}, 2,
        "two outputs name the same file"},
       [] {}, [&] { folderIs({}); }},
      {{"same file through sub/..", with({"--png", "{out}/a.png", "--heights", "{out}/sub/../a.png"}),
        {}, 2, "two outputs name the same file"},
       [&] { fs::create_directory(out_ / "sub"); }, [&] { folderIs({"sub"}); }},
      {{"same file relative and absolute", with({"--png", "a.png", "--heightmap-png", "{out}/a.png"}),
        {}, 2, "two outputs name the same file"},
       [] {}, [&] { folderIs({}); }},
      {{"same file through a symbolic link", with({"--png", "a.png", "--heights", "link.png"}), {},
        2, "two outputs name the same file"},
       [&] { fs::create_symlink("a.png", out_ / "link.png"); }, [&] { folderIs({"link.png"}); }},
      {{"same file through a hard link", with({"--png", "a.png", "--heights", "b.png"}), {}, 2,
        "two outputs name the same file"},
       [&] {
         old("a.png");
         fs::create_hard_link(out_ / "a.png", out_ / "b.png");
       },
       [&] { isOld("a.png"); folderIs({"a.png", "b.png"}); }},
      {{"a replaced file keeps its mode", with(png), {}, 0, nullptr},
       [&] {
         old("a.png");
         fs::permissions(out_ / "a.png", fs::perms(0444));
       },
       [&] {
         isNew("a.png");
         EXPECT_EQ(fs::status(out_ / "a.png").permissions(), fs::perms(0444));
         folderIs({"a.png"});
       }},
      {{"a replaced file keeps its owner and group", with(png), {}, 0, nullptr, true},
       [&] {
         old("a.png");
         ASSERT_EQ(chown(Out("a.png").c_str(), kNobody, kNobody), 0);
         fs::permissions(out_ / "a.png", fs::perms(0640));
       },
       [&] {
         isNew("a.png");
         struct stat entry {};
         ASSERT_EQ(stat(Out("a.png").c_str(), &entry), 0);
         EXPECT_EQ(entry.st_uid, kNobody);
         EXPECT_EQ(entry.st_gid, kNobody);
         EXPECT_EQ(entry.st_mode & 07777, 0640u);
         folderIs({"a.png"});
       }},
      // A descriptor's link names a file that has no name any more: the tool
      // writes through the descriptor, and makes no file by the link's text
      // ("del.png (deleted)"), which lies in the test's folder.
      {{"a deleted file behind /proc/self/fd/5", with({"--png", "/proc/self/fd/5"}), {}, 0,
        nullptr},
       [&] { deleted = MakeDeleted(); }, [&] { deletedIsPng(); }},
      {{"a deleted file behind /dev/fd/5", with({"--png", "/dev/fd/5"}), {}, 0, nullptr},
       [&] { deleted = MakeDeleted(); }, [&] { deletedIsPng(); }},
      {{"a deleted file as stdout, through a link as /dev/stdout", with({"--png", "stdout"}), {},
        0, nullptr},
       [&] {
         deleted = MakeDeleted();
         deletedAsStdout = true;
         fs::create_symlink("/proc/self/fd/1", out_ / "stdout");
       },
       [&] {
         deletedIsPng();
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out_ / "stdout")));
       }},
#ifndef MARKVIDD_SANITIZED  // the sanitizers start threads of their own
      // A limit on processes counts threads. With one process allowed the tool
      // may start no thread, with two one more.
      {{"--threads 1 starts no thread", with({"--threads", "1", "--png", "a.png", "--r16", "b.r16"}),
        {.processLimit = 1, .user = kStranger}, 0, nullptr, true},
       [&] { openToStranger(); }, [&] { isNew("a.png"); folderIs({"a.png", "b.r16"}); }},
      {{"--threads 2 starts one thread", with({"--threads", "2", "--png", "a.png", "--r16", "b.r16"}),
        {.processLimit = 2, .user = kStranger}, 0, nullptr, true},
       [&] { openToStranger(); }, [&] { isNew("a.png"); folderIs({"a.png", "b.r16"}); }},
      {{"a thread that cannot be started", with({"--png", "a.png", "--r16", "b.r16"}),
        {.processLimit = 2, .user = kStranger}, 2,
        "cannot start a thread for the render: pthread_create has failed: Resource temporarily "
        "unavailable; fewer threads (--threads) need less; no file written", true},
       [&] {
         if (AvailableCores() < 3) skipped = "fewer than three cores";
         openToStranger();
         old("a.png");
       },
       [&] { isOld("a.png"); folderIs({"a.png"}); }},
#endif
      {{"a symbolic link: its file is replaced, the link stays", with({"--png", "link.png"}), {}, 0,
        nullptr},
       [&] {
         fs::create_directory(out_ / "sub");
         old("sub/real.png");
         fs::create_symlink("sub/real.png", out_ / "link.png");
       },
       [&] {
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out_ / "link.png"))) << "the link stays";
         isNew("sub/real.png");
         EXPECT_EQ(fs::directory_iterator(out_ / "sub")->path().filename(), "real.png");
         folderIs({"link.png", "sub"});
       }},
      {{"a symbolic link to nothing: its file is made", with({"--png", "link.png"}), {}, 0, nullptr},
       [&] { fs::create_symlink("made.png", out_ / "link.png"); },
       [&] {
         EXPECT_TRUE(fs::is_symlink(out_ / "link.png"));
         isNew("made.png");
         folderIs({"link.png", "made.png"});
       }},
      {{"a FIFO is written in place", with({"--png", "fifo.png"}), {}, 0, nullptr},
       [&] {
         ASSERT_EQ(mkfifo((out_ / "fifo.png").c_str(), 0600), 0);
         drain = std::make_unique<Drain>(out_ / "fifo.png");
       },
       [&] {
         drainedIsPng();
         EXPECT_TRUE(fs::is_fifo(out_ / "fifo.png"));
         folderIs({"fifo.png"});
       }},
      // The link stands for /dev/stdout, which is one to /proc/self/fd/1: in
      // the test's folder, so that a tool that got it wrong harms only that.
      {{"stdout into a pipe, through a link as /dev/stdout", with({"--png", "stdout"}), {}, 0,
        nullptr},
       [&] {
         fs::create_symlink("/proc/self/fd/1", out_ / "stdout");
         ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
         drain = std::make_unique<Drain>(pipeEnds[0]);
       },
       [&] {
         drainedIsPng();
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out_ / "stdout")));
         folderIs({"stdout"});
       }},
      {{"a pipe closed by its reader fails the write", with({"--png", "stdout"}), {}, 2,
        "cannot write stdout: Broken pipe; no file written"},
       [&] {
         fs::create_symlink("/proc/self/fd/1", out_ / "stdout");
         ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
         close(pipeEnds[0]);
       },
       [&] { folderIs({"stdout"}); }},
      {{"a character device is written in place", with({"--png", "null"}), {}, 0, nullptr, true},
       [&] {
         // The null device's numbers, made in the test's own folder. A
         // container without the right to make devices, or a folder mounted
         // nodev, cannot run this case.
         const fs::path node = out_ / "null";
         const int fd = mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                            ? open(node.c_str(), O_WRONLY | O_CLOEXEC)
                            : -1;
         if (fd < 0) skipped = "cannot make and open a device here";
         if (fd >= 0) close(fd);
       },
       [&] {
         EXPECT_TRUE(fs::is_character_file(out_ / "null"));
         folderIs({"null"});
       }},
      {{"a file-size limit fails the write and keeps the old files",
        with({"--png", "a.png", "--heights", "h.f64"}), {{}, -1, 100000}, 2,
        "File too large; no file written"},
       [&] {
         old("a.png");
         old("h.f64");
       },
       [&] {
         isOld("a.png");
         isOld("h.f64");
         folderIs({"a.png", "h.f64"});
       }},
      {{"a name of NAME_MAX bytes", with({"--png", longName}), {}, 0, nullptr}, [] {},
       [&] {
         isNew(longName);
         folderIs({longName});
       }},
      {{"a name longer than NAME_MAX", with({"--png", tooLongName}), {}, 2, "File name too long"},
       [] {}, [&] { folderIs({}); }},
      {{"a path of PATH_MAX - 1 bytes", with({"--png", "{deep}"}), {}, 0, nullptr},
       [&] { vars["{deep}"] = DeepPath(out_, PATH_MAX - 1).string(); },
       [&] { EXPECT_TRUE(IsPngOfWindowSize(vars["{deep}"])); }},
      {{"control characters in a number", {"--seed", "1\n2\x1b[31m", "--click-y", "3", "--png", "a.png"},
        {}, 2, "--seed: '1\\n2\\x1b[31m' is not a number"},
       [] {}, [&] { folderIs({}); }},
      {{"control characters in a path", with({"--png", "no/a\r\x07.png"}), {}, 2,
        "cannot write no/a\\r\\x07.png: No such file or directory"},
       [] {}, [&] { folderIs({}); }},
#ifndef MARKVIDD_SANITIZED  // the sanitizers reserve more address space than the limit
      {{"out of memory", with({"--png", "a.png", "--size", "32768x32768"}), {{}, -1, 0, 150 << 20},
        2, "not enough memory for a 32768x32768 landscape: it needs about "},
       [&] { old("a.png"); }, [&] {
         isOld("a.png");
         folderIs({"a.png"});
       }},
#endif
  };

  for (const Check& check : checks) {
    const SafetyCase& c = check.c;
    SCOPED_TRACE(c.what);
    if (c.rootOnly && geteuid() != 0) {
      std::cout << "skipped without root: " << c.what << '\n';
      continue;
    }
    for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
    vars = {{"{out}", out_.string()}};
    // A check that throws fails its case, not the whole table.
    const auto guarded = [](const std::function<void()>& step) {
      try {
        step();
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    };
    skipped.clear();
    guarded(check.before);
    if (!skipped.empty()) {
      std::cout << "skipped (" << skipped << "): " << c.what << '\n';
      continue;
    }
    ChildSetup setup = c.setup;
    if (pipeEnds[1] >= 0) setup.standardOutput = pipeEnds[1];
    setup.descriptor5 = deleted;
    if (deletedAsStdout) setup.standardOutput = deleted;
    std::vector<std::string> args;
    for (std::string arg : c.args) {
      for (const auto& [name, value] : vars) {
        for (std::size_t at; (at = arg.find(name)) != std::string::npos;) arg.replace(at, name.size(), value);
      }
      args.push_back(arg);
    }
    const pid_t pid = Start(args, setup);
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    const ToolRun result = Finish(pid);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    std::vector<std::string> errors;
    for (const std::string& line : LinesOf(result.err)) {
      if (line.starts_with("markvidd-render: ")) errors.push_back(line);
    }
    if (c.message) {
      EXPECT_EQ(errors.size(), 1u) << result.err;
      for (const std::string& error : errors) {
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
      }
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{}) << result.err;
    }
    guarded(check.after);
    drain.reset();
    pipeEnds[0] = pipeEnds[1] = -1;
    if (deleted >= 0) close(deleted);
    deleted = -1;
    deletedAsStdout = false;
  }
}

// Every signal whose default action ends the process: the run ends as the
// signal would end it and the old files stay as they were, with nothing else
// left behind (not even after SIGKILL, which no handler sees).
TEST_F(RenderTool, SignalsLeaveTheOldFiles) {
  const int signals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,  SIGUSR2, SIGALRM,
                         SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGRTMIN, SIGKILL};
  // Only an unnamed temporary file vanishes when no handler runs.
  const int probe = open(out_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamedFiles = probe >= 0;
  if (unnamedFiles) close(probe);
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    if (signal == SIGKILL && !unnamedFiles) {
      std::cout << "skipped (no O_TMPFILE here): SIGKILL\n";
      continue;
    }
    for (const char* name : {"a.png", "h.f64"}) std::ofstream(out_ / name) << kOld;
    // Large enough that the render is still running when the signal comes.
    const pid_t pid = Start({"--seed", "1", "--click-y", "2", "--size", "4096x4096", "--png",
                             "a.png", "--heights", "h.f64"});
    ASSERT_NE(pid, 0);
    // The first status text comes after the temporary files are made.
    for (int wait = 0; wait < 10000 && ReadText(root_ / "stderr").empty(); ++wait) usleep(1000);
    kill(pid, signal);
    const ToolRun run = Finish(pid);
    EXPECT_EQ(run.exitCode, -signal);
    std::vector<std::string> left = OutputFolder();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.png", "h.f64"}));
    for (const char* name : {"a.png", "h.f64"}) {
      EXPECT_TRUE(ReadText(out_ / name) == kOld) << name << " keeps its old content";
    }
  }
}

#ifndef MARKVIDD_SANITIZED  // the sanitizers reserve more address space than the limit
// Under a limit on address space a small landscape on many threads either
// works or ends in one line that names what the threads need: the threads'
// stacks and heaps, not the landscape, are what do not fit. Whether a given
// run fits depends on how many threads got their own heap, so each limit is
// tried a few times.
TEST_F(RenderTool, ShortOfAddressSpaceEndsInOneLine) {
  constexpr int kTries = 3;
  for (const rlim_t kibibytes : {400000, 100000}) {
    SCOPED_TRACE(kibibytes);
    for (int attempt = 0; attempt < kTries; ++attempt) {
      for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
      ChildSetup setup;
      setup.memoryLimit = kibibytes << 10;
      const ToolRun run = Finish(Start({"--seed", "1", "--click-y", "300", "--png", "a.png",
                                        "--r16", "b.r16"},
                                       setup));
      if (run.exitCode == 0) {
        EXPECT_TRUE(IsPngOfWindowSize(Out("a.png")));
        EXPECT_EQ(fs::file_size(out_ / "b.r16"), std::uintmax_t{kDrawingSide} * kDrawingSide * 2);
        continue;
      }
      EXPECT_EQ(run.exitCode, 2) << run.err;
      std::vector<std::string> errors;
      for (const std::string& line : LinesOf(run.err)) {
        if (!line.ends_with('%') && line != "Generar...") errors.push_back(line);
      }
      ASSERT_EQ(errors.size(), 1u) << run.err;
      EXPECT_TRUE(errors[0].starts_with("markvidd-render: ")) << errors[0];
      if (AvailableCores() > 1) {
        EXPECT_NE(errors[0].find("threads"), std::string::npos) << errors[0];
      }
      EXPECT_TRUE(errors[0].ends_with("; no file written")) << errors[0];
      EXPECT_EQ(OutputFolder(), std::vector<std::string>{});
    }
  }
}
#endif

#ifndef MARKVIDD_SANITIZED  // the sanitizers' own memory would count
// Outputs of the heights alone make no picture: the run's peak stays below
// what the heights and a picture take, which a run with one exceeds.
TEST_F(RenderTool, HeightsAloneMakeNoPicture) {
  constexpr int kSide = 4096;
  constexpr long kHeightsAndPicture =
      long{kSide} * kSide * static_cast<long>(sizeof(double) + sizeof(std::uint32_t)) / 1024;
  const ToolRun run = Run({"--quiet", "--seed", "1", "--sea-level", "0", "--size", "4096x4096",
                           "--r16", "h.r16", "--heights", "h.f64"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_LT(run.peakKibibytes, kHeightsAndPicture);
  EXPECT_EQ(fs::file_size(out_ / "h.r16"), std::uintmax_t{kSide} * kSide * 2);
}
#endif

// A run started with a signal ignored, as nohup and a shell's background
// jobs start it, goes on when that signal comes and writes its files.
#ifndef MARKVIDD_SANITIZED  // the sanitizers' own memory would be counted
// The outputs are streamed: a landscape whose heights and picture alone
// would take 768 MiB is made and written in a third of that, on all cores
// and on two.
TEST_F(RenderTool, StreamedOutputsStayWithinAFewSlabs) {
  constexpr int kWidth = 32768;
  constexpr int kHeight = 2048;
  constexpr long kWholeGridKibibytes =
      long{kWidth} * kHeight * static_cast<long>(sizeof(double) + sizeof(std::uint32_t)) / 1024;
  constexpr long kBoundKibibytes = kWholeGridKibibytes / 3;
  for (const char* threads : {"0", "2"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> args = {"--quiet", "--seed", "1", "--sea-level", "0", "--size",
                                     "32768x2048", "--png", "a.png", "--heightmap-png", "b.png",
                                     "--normal-map", "c.png", "--r16", "d.r16"};
    if (std::string(threads) != "0") args.insert(args.end(), {"--threads", threads});
    const ToolRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(run.peakKibibytes, kBoundKibibytes);
    EXPECT_EQ(fs::file_size(out_ / "d.r16"), std::uintmax_t{kWidth} * kHeight * 2);
    EXPECT_EQ(ReadPng(Out("c.png")).height, kHeight);
  }
}
#endif

TEST_F(RenderTool, SignalsInheritedAsIgnoredStayIgnored) {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
    ChildSetup setup;
    setup.ignored = {signal};
    const pid_t pid = Start({"--seed", "1", "--click-y", "2", "--size", "2048x2048", "--png",
                             "a.png", "--heights", "h.f64"},
                            setup);
    ASSERT_NE(pid, 0);
    // The first status text comes after the handlers are installed.
    for (int wait = 0; wait < 10000 && ReadText(root_ / "stderr").empty(); ++wait) usleep(1000);
    kill(pid, signal);
    const ToolRun run = Finish(pid);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::error_code missing;
    EXPECT_EQ(fs::file_size(out_ / "h.f64", missing), std::uintmax_t{2048} * 2048 * sizeof(double));
    EXPECT_EQ(ReadPng(Out("a.png")).width, 2048);
  }
}

TEST_F(RenderTool, HelpAndVersionGoToStandardOutput) {
  const ToolRun help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("usage: markvidd-render")) << help.out;
  EXPECT_EQ(help.err, "");
  const ToolRun version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("markvidd-render ") + MARKVIDD_VERSION + "\n");
  EXPECT_EQ(version.err, "");
}

// A seed the user did not give is the only way to make the files again, so
// it is said even when nothing else is, and it does make them again.
TEST_F(RenderTool, ARandomSeedIsAlwaysSaid) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    std::vector<std::string> args = {"--sea-level", "0", "--png", Out("a.png")};
    if (quiet) args.push_back("--quiet");
    const ToolRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = LinesOf(run.err);
    ASSERT_FALSE(lines.empty());
    const std::string prefix = "markvidd-render: seed ";
    ASSERT_TRUE(lines[0].starts_with(prefix)) << run.err;
    if (quiet) {
      EXPECT_EQ(lines.size(), 1u) << run.err;
    }
    const ToolRun again =
        Run({"--seed", lines[0].substr(prefix.size()), "--sea-level", "0", "--png", Out("b.png")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ComparePictures(ReadPng(Out("a.png")), ReadPng(Out("b.png")), root_,
                              quiet ? "seed_quiet" : "seed"),
              "");
  }
}

}  // namespace
