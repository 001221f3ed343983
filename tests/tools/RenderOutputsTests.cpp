// Tests of the render tool's engine outputs (R16, EXR, normal map) against
// the heights made in this process, of --sea-level, and of the progress a
// person sees: the bar on a terminal, silence with --quiet.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LandscapeFiles.h"
#include "NormalMap.h"
#include "PngImages.h"
#include "PngWriter.h"
#include "Progress.h"
#include "RenderOptions.h"
#include "Rounding.h"
#include "LandscapeRequests.h"
#include "ScratchFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

class RenderOutputs : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) scratch_.Keep();
  }
  std::string At(const std::string& name) const { return (folder_ / name).string(); }

  ScratchFolder scratch_{"render-outputs"};
  const fs::path& folder_ = scratch_.Path();
};

// Rows that end inside a band of every writer, and columns that are not a
// multiple of the filter's lanes.
constexpr int kWidth = 601;
constexpr int kHeight = 523;
constexpr float kSeed = 4711.25f;
constexpr float kClickY = 250;

Grid ReferenceHeights() {
  MemoryPicture picture(kWidth, kHeight);
  InterpolationState state;
  RandomSource random;
  return RenderLandscape(kWidth, kHeight, kSeed, kClickY, state, random, picture.Dc(),
                         [](const std::string&) {});
}

TEST_F(RenderOutputs, EngineFilesHoldTheHeights) {
  LandscapeOutputs outputs;
  outputs.R16 = At("h.r16");
  outputs.Exr = At("h.exr");
  outputs.NormalMap = At("n.png");
  const std::vector<WrittenFile> written =
      WriteLandscapeFiles(RequestOf(kWidth, kHeight, kSeed, kClickY),
                          outputs, [](const std::string&) {});
  ASSERT_EQ(written.size(), 3u);
  const Grid heights = ReferenceHeights();

  // R16: the heightmap's values, little-endian, rows from the top.
  const std::vector<unsigned char> r16 = ReadBytes(At("h.r16"));
  ASSERT_EQ(r16.size(), std::size_t{kWidth} * kHeight * 2);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = (std::size_t{static_cast<std::size_t>(y)} * kWidth + x) * 2;
      wrong += (r16[at] | r16[at + 1] << 8) != HeightmapValue(heights(x, y));
    }
  }
  EXPECT_EQ(wrong, 0) << "R16 values differ from the heights";

  // EXR: one float channel Y, the heights rounded to single precision.
  Imf::InputFile exr(At("h.exr").c_str());
  const Imath::Box2i window = exr.header().dataWindow();
  ASSERT_EQ(window.max.x - window.min.x + 1, kWidth);
  ASSERT_EQ(window.max.y - window.min.y + 1, kHeight);
  const Imf::Channel* channel = exr.header().channels().findChannel("Y");
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->type, Imf::FLOAT);
  std::vector<float> values(std::size_t{kWidth} * kHeight);
  Imf::FrameBuffer frame;
  frame.insert("Y", Imf::Slice::Make(Imf::FLOAT, values.data(), window));
  exr.setFrameBuffer(frame);
  exr.readPixels(window.min.y, window.max.y);
  wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      wrong += values[std::size_t{static_cast<std::size_t>(y)} * kWidth + x] !=
               static_cast<float>(heights(x, y));
    }
  }
  EXPECT_EQ(wrong, 0) << "EXR values differ from the heights";

  // The normal map: every row as NormalMapRow makes it.
  DecodedPng expected{kWidth, kHeight, 8, 2, std::vector<unsigned char>(std::size_t{kWidth} * kHeight * 3), {}};
  for (int y = 0; y < kHeight; ++y) NormalMapRow(heights, y, &expected.rgb[std::size_t{static_cast<std::size_t>(y)} * kWidth * 3]);
  EXPECT_EQ(ComparePictures(expected, ReadPng(At("n.png")), folder_, "normal_map"), "");
}

TEST_F(RenderOutputs, ExrNeedsAFileItCanSeekIn) {
  const std::string fifo = At("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader that takes whatever comes, so the writer is never blocked, and
  // says by its exit code whether anything came.
  const pid_t reader = fork();
  if (reader == 0) {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t total = 0;
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) total += got;
    _exit(total == 0 ? 0 : 1);
  }
  LandscapeOutputs outputs;
  outputs.Exr = fifo;
  try {
    WriteLandscapeFiles(RequestOf(kWidth, kHeight, kSeed, kClickY),
                          outputs, [](const std::string&) {});
    ADD_FAILURE() << "an EXR file written into a pipe was reported as written";
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("must be a regular file"), std::string::npos) << e.what();
  }
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pipe got part of a file";
}

TEST_F(RenderOutputs, EveryFileIsTheSameOnAnyThreadCount) {
 for (const ExrCompression compression : {ExrCompression::None, ExrCompression::Zip, ExrCompression::Piz}) {
  SCOPED_TRACE(ExrCompressionName(compression));
  const std::vector<std::string> names = {"a.png", "a.f64", "a16.png", "a.r16", "a.exr", "n.png"};
  std::vector<std::vector<unsigned char>> first;
  for (const int threads : {1, 3, 0}) {
    SCOPED_TRACE(threads);
    LandscapeOutputs outputs;
    outputs.Png = At(names[0]);
    outputs.Heights = At(names[1]);
    outputs.HeightmapPng = At(names[2]);
    outputs.R16 = At(names[3]);
    outputs.Exr = At(names[4]);
    outputs.NormalMap = At(names[5]);
    outputs.Compression = compression;
    LandscapeRequest request = RequestOf(kWidth, kHeight, kSeed, kClickY);
    request.Threads = threads;
    WriteLandscapeFiles(request, outputs, [](const std::string&) {});
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::vector<unsigned char> bytes = ReadBytes(At(names[i]));
      if (first.size() < names.size()) {
        first.push_back(bytes);
      } else {
        EXPECT_TRUE(bytes == first[i]) << names[i] << " differs from the one made on one thread";
      }
    }
  }
 }
}

// Runs the tool with its files limited to `limit` bytes; returns its stderr.
std::string RunWithFileLimit(const std::vector<std::string>& args, rlim_t limit, int& exitCode) {
  // Made before the fork: the child of a process with threads may only make
  // calls that are safe in a signal handler before it runs the tool.
  std::vector<std::string> all = {MARKVIDD_RENDER_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const rlimit fileSize{limit, limit};
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    setrlimit(RLIMIT_FSIZE, &fileSize);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string err;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    err.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return err;
}

TEST_F(RenderOutputs, AFileThatCannotBeWrittenWholeIsAnErrorAndLeavesNothing) {
  // Each of these is larger than the limit at 573 x 573.
  constexpr rlim_t kLimit = 512 * 1024;
  for (const char* option : {"--r16", "--exr", "--normal-map"}) {
    SCOPED_TRACE(option);
    int exitCode = -1;
    const std::string err =
        RunWithFileLimit({"--seed", "1", "--sea-level", "0", "--quiet", option, At("big")}, kLimit,
                         exitCode);
    EXPECT_EQ(exitCode, 2) << err;
    EXPECT_TRUE(err.starts_with("markvidd-render: cannot write " + At("big"))) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(fs::is_empty(folder_)) << "a partial file stays behind";
  }
}

// Every compression holds the heights exactly, as OpenEXR reads them and as
// exrheader describes the file.
TEST_F(RenderOutputs, EveryExrCompressionHoldsTheHeights) {
  const Grid heights = ReferenceHeights();
  const std::pair<ExrCompression, const char*> cases[] = {
      {ExrCompression::None, "compression (type compression): none"},
      {ExrCompression::Zip, "compression (type compression): zip, multi-scanline blocks"},
      {ExrCompression::Piz, "compression (type compression): piz"}};
  for (const auto& [compression, described] : cases) {
    SCOPED_TRACE(ExrCompressionName(compression));
    LandscapeOutputs outputs;
    outputs.Exr = At("h.exr");
    outputs.Compression = compression;
    WriteLandscapeFiles(RequestOf(kWidth, kHeight, kSeed, kClickY), outputs,
                        [](const std::string&) {});
    Imf::InputFile exr(At("h.exr").c_str());
    const Imath::Box2i window = exr.header().dataWindow();
    std::vector<float> values(std::size_t{kWidth} * kHeight);
    Imf::FrameBuffer frame;
    frame.insert("Y", Imf::Slice::Make(Imf::FLOAT, values.data(), window));
    exr.setFrameBuffer(frame);
    exr.readPixels(window.min.y, window.max.y);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        wrong += values[std::size_t{static_cast<std::size_t>(y)} * kWidth + x] !=
                 static_cast<float>(heights(x, y));
      }
    }
    EXPECT_EQ(wrong, 0);
    const std::string command = "exrheader " + At("h.exr") + " > " + At("header.txt");
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream header(At("header.txt"));
    const std::string text{std::istreambuf_iterator<char>(header), {}};
    EXPECT_NE(text.find(described), std::string::npos) << text;
  }
}

// Normalised, the 16-bit outputs reach both ends of their range, and the
// mapping from the field's own lowest and highest heights reads each sample
// back within one step of its height.
TEST_F(RenderOutputs, NormalizedHeightmapsSpanTheWholeRange) {
  for (const char* size : {"573x573", "600x1030"}) {
    SCOPED_TRACE(size);
    const std::string args[] = {"--seed", "4711.25", "--sea-level", "0", "--size", size,
                                "--normalize", "--heights", At("h.f64"), "--heightmap-png",
                                At("h.png"), "--r16", At("h.r16")};
    std::vector<char*> argv = {const_cast<char*>(MARKVIDD_RENDER_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::vector<unsigned char> raw = ReadBytes(At("h.f64"));
    std::vector<double> heights(raw.size() / sizeof(double));
    std::memcpy(heights.data(), raw.data(), raw.size());
    const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    const HeightMapping mapping{*low, *high, true};
    const double step = (*high - *low) / 65535;
    const DecodedPng png = ReadPng(At("h.png"));
    const std::vector<unsigned char> r16 = ReadBytes(At("h.r16"));
    ASSERT_EQ(png.gray.size(), heights.size());
    ASSERT_EQ(r16.size(), 2 * heights.size());
    EXPECT_EQ(*std::min_element(png.gray.begin(), png.gray.end()), 0);
    EXPECT_EQ(*std::max_element(png.gray.begin(), png.gray.end()), 65535);
    int wrong = 0;
    for (std::size_t i = 0; i < heights.size(); ++i) {
      const std::uint16_t sample = png.gray[i];
      wrong += (r16[2 * i] | r16[2 * i + 1] << 8) != sample;
      wrong += !(std::fabs(HeightOfSample(sample, mapping) - heights[i]) <= step);
      wrong += sample != HeightmapValue(heights[i], mapping);
    }
    EXPECT_EQ(wrong, 0);
  }
}

struct NormalCase {
  const char* what;
  double (*height)(int x, int y);
  int x, y;
  Normal expected;
  double relief = 1;
};

constexpr double kSlope = kNormalMapUnitsPerPixel;  // a 45-degree slope
constexpr double kHalf = 0.70710678118654757;       // 1 / sqrt(2)
constexpr int kGridSide = 8;

const NormalCase kNormalCases[] = {
    {"flat", [](int, int) { return 5.0; }, 3, 3, {0, 0, 1}},
    {"rising to the right faces left", [](int x, int) { return kSlope * x; }, 3, 3,
     {-kHalf, 0, kHalf}},
    {"rising downward faces up (OpenGL's y)", [](int, int y) { return kSlope * y; }, 3, 3,
     {0, kHalf, kHalf}},
    // Column 0's left neighbour is the last column: the ramp's drop of 7 steps
    // shows there, so the map tiles with the landscape.
    {"the left edge reads the right edge", [](int x, int) { return kSlope * x; }, 0, 2,
     {3 / std::sqrt(10.0), 0, 1 / std::sqrt(10.0)}},
    {"the bottom edge reads the top edge", [](int, int y) { return kSlope * y; }, 5, 7,
     {0, -3 / std::sqrt(10.0), 1 / std::sqrt(10.0)}},
    // At relief K a pixel stands for 16 / K height units.
    {"relief 2 tilts half the rise by 45 degrees", [](int x, int) { return kSlope / 2 * x; }, 3,
     3, {-kHalf, 0, kHalf}, 2},
    {"relief 0 lies flat", [](int x, int) { return kSlope * x; }, 3, 3, {-0.0, 0, 1}, 0},
    {"relief 14.32 over a rise of 16 / 14.32", [](int, int y) { return kSlope / 14.32 * y; },
     3, 3, {0, kHalf, kHalf}, 14.32},
};

TEST(NormalMap, NormalsFollowTheWrappedSlopes) {
  for (const NormalCase& c : kNormalCases) {
    SCOPED_TRACE(c.what);
    Grid heights(kGridSide, kGridSide);
    for (int y = 0; y < kGridSide; ++y) {
      for (int x = 0; x < kGridSide; ++x) heights(x, y) = c.height(x, y);
    }
    const Normal n = NormalAt(heights, c.x, c.y, c.relief);
    EXPECT_NEAR(n.x, c.expected.x, 1e-15);
    EXPECT_NEAR(n.y, c.expected.y, 1e-15);
    EXPECT_NEAR(n.z, c.expected.z, 1e-15);
  }
  Grid flat(kGridSide, kGridSide);
  unsigned char row[3 * kGridSide];
  NormalMapRow(flat, 0, row);
  EXPECT_EQ(row[0], 128);  // 127.5 rounds to even
  EXPECT_EQ(row[1], 128);
  EXPECT_EQ(row[2], 255);
  flat(2, 2) = std::nan("");
  EXPECT_THROW(NormalAt(flat, 2, 1), std::domain_error);
}

// A row of the normal map, made several columns at a time where the machine
// can, is each column's NormalAt encoded as round((c + 1) / 2 * 255), at
// widths around the run's steps, for rough and gentle heights and several
// reliefs; a height that is not finite anywhere in the three rows throws.
TEST(NormalMap, RowsAreEachColumnsNormal) {
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 64, 1001};
  const double scales[] = {1e-3, 3, 700};
  const double reliefs[] = {1, 0, 2.5, 14.32};
  std::uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / (1 << 24) - 0.5;
  };
  const auto encode = [](double c) { return static_cast<int>(RoundHalfEven((c + 1) / 2 * 255)); };
  for (const int width : widths) {
    for (const double scale : scales) {
      Grid heights(width, 3);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < width; ++x) heights(x, y) = next() * scale;
      }
      for (const double relief : reliefs) {
        SCOPED_TRACE("width " + std::to_string(width) + ", scale " + std::to_string(scale) +
                     ", relief " + std::to_string(relief));
        std::vector<unsigned char> row(3 * static_cast<std::size_t>(width));
        NormalMapRowOf(heights.Row(0), heights.Row(1), heights.Row(2), width, row.data(), relief);
        for (int x = 0; x < width; ++x) {
          const Normal n = NormalAt(heights, x, 1, relief);
          ASSERT_EQ(row[3 * x], encode(n.x)) << "column " << x;
          ASSERT_EQ(row[3 * x + 1], encode(n.y)) << "column " << x;
          ASSERT_EQ(row[3 * x + 2], encode(n.z)) << "column " << x;
        }
      }
      for (const int y : {0, 1, 2}) {
        Grid broken = heights;
        broken(width / 2, y) = y == 1 ? INFINITY : std::nan("");
        std::vector<unsigned char> row(3 * static_cast<std::size_t>(width));
        EXPECT_THROW(NormalMapRowOf(broken.Row(0), broken.Row(1), broken.Row(2), width, row.data()),
                     std::domain_error)
            << "width " << width << ", row " << y;
      }
    }
  }
}

TEST(SeaLevel, TheSameSeaAtEverySize) {
  const float levels[] = {0, 0.1f, -0.1f, 300.3f, -1020, 1020, 1e-6f, 511.99951f};
  const int sizes[] = {513, 573, 574, 1024, 4097, 8191, 8192, 16385, 32767, 32768};
  for (const float level : levels) {
    const double exact = RoundHalfEven(static_cast<double>(level) * kSeaLevelSteps) / kSeaLevelSteps;
    for (const int rows : sizes) {
      SCOPED_TRACE(std::to_string(level) + " at " + std::to_string(rows) + " rows");
      const float ClickY = ClickYForSeaLevel(level, rows);
      // The coloring pass's land test, ClickY - rows / 2 >= -height, sees
      // exactly the level, whatever the size.
      EXPECT_EQ(static_cast<double>(ClickY) - rows / 2.0, -exact);
    }
  }
}

TEST(SeaLevel, IsTheClickOfTheWindowAtThatLevel) {
  struct Case {
    std::vector<std::string> args;
    float ClickY;
  };
  const Case cases[] = {
      {{"--sea-level", "0"}, 286.5f},
      {{"--sea-level", "0.5"}, 286},  // the window's row 286: sea level 0.5
      {{"--sea-level", "-50", "--size", "600x520"}, 310},
      {{"--size", "600x520", "--sea-level=120.25"}, 139.75f},
      {{"--click-y", "300"}, 300},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--png", "x.png"});
    EXPECT_EQ(ParseRenderOptions(args).ClickY, c.ClickY) << args[1];
  }
}

TEST(Progress, BarLine) {
  EXPECT_EQ(BarLine(0, "generating", 80), "[------------------------]   0% generating");
  EXPECT_EQ(BarLine(50, "generating", 80), "[############------------]  50% generating");
  EXPECT_EQ(BarLine(100, "writing a.png", 0), "[########################] 100% writing a.png");
  // Cut to one less than the terminal's width, so that it never wraps.
  EXPECT_EQ(BarLine(99, "writing a-very-long-name.png", 40), "[#######################-]  99% writing");
}

// A name in UTF-8 is cut between characters, counted as characters: the
// line is cut to one less than the columns, and all before the name takes 40.
TEST(Progress, BarLineCutsBetweenCharacters) {
  const std::string bar = "[#######################-]  99% writing ";
  const struct {
    const char* name;  // the stage's file name
    int columns;
    const char* kept;  // what of the name stays
  } cases[] = {
      {"h\xc3\xa4st.png", 42, "h"},                      // two-byte ä after one
      {"h\xc3\xa4st.png", 43, "h\xc3\xa4"},              // ä whole
      {"\xe2\x82\xac\xe2\x82\xac.png", 42, "\xe2\x82\xac"},  // three-byte €
      {"\xf0\x9f\x8c\x8a\xf0\x9f\x8c\x8a", 43, "\xf0\x9f\x8c\x8a\xf0\x9f\x8c\x8a"},  // four-byte
      {"\xf0\x9f\x8c\x8a\xf0\x9f\x8c\x8a", 42, "\xf0\x9f\x8c\x8a"},
      {"\xf0\x9f\x8c\x8a", 41, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(BarLine(99, std::string("writing ") + c.name, c.columns), bar + c.kept);
  }
}

// Runs the tool with stderr on a pseudo-terminal; returns what the terminal got.
std::string RunOnTerminal(const std::vector<std::string>& args, int& exitCode) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
  const std::string terminal = ptsname(master);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all = {MARKVIDD_RENDER_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  std::string seen;
  if (started) {
    // Read until the terminal's other side is closed: the tool has ended.
    char buffer[4096];
    for (;;) {
      pollfd poll_fd{master, POLLIN, 0};
      if (poll(&poll_fd, 1, 20000) <= 0) break;
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(master);
  return seen;
}

TEST_F(RenderOutputs, OnATerminalOneLineIsUpdatedInPlace) {
  int exitCode = -1;
  const std::string seen = RunOnTerminal(
      {"--seed", "1", "--sea-level", "0", "--png", At("a.png"), "--r16", At("a.r16")}, exitCode);
  ASSERT_EQ(exitCode, 0) << seen;
  // The terminal turns each "\n" into "\r\n": the files are the only lines.
  const std::size_t firstLine = seen.find('\n');
  ASSERT_NE(firstLine, std::string::npos) << seen;
  const std::string bar = seen.substr(0, firstLine);
  EXPECT_NE(bar.find("]  50% generating"), std::string::npos) << bar;
  EXPECT_NE(bar.find("coloring"), std::string::npos) << bar;
  EXPECT_NE(bar.find("writing " + At("a.png") + ", " + At("a.r16")), std::string::npos) << bar;
  EXPECT_EQ(bar.find("Generar"), std::string::npos) << "no status text of its own";
  // The bar is cleared before the first file's line.
  EXPECT_NE(bar.find("\r\033[Kwrote " + At("a.png") + ": "), std::string::npos) << bar;
  EXPECT_TRUE(bar.ends_with(std::to_string(fs::file_size(At("a.png"))) + " bytes)\r")) << bar;
  const std::string rest = seen.substr(firstLine + 1);
  EXPECT_TRUE(rest.starts_with("wrote " + At("a.r16") + ": 641.3 KiB (656658 bytes)\r\n")) << rest;
}

TEST_F(RenderOutputs, QuietPrintsNothingButErrors) {
  int exitCode = -1;
  EXPECT_EQ(
      RunOnTerminal({"--seed", "1", "--sea-level", "0", "--png", At("a.png"), "--quiet"}, exitCode),
      "");
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(fs::exists(At("a.png")));
  const std::string error = RunOnTerminal(
      {"--seed", "1", "--sea-level", "0", "--png", At("no/a.png"), "--quiet"}, exitCode);
  EXPECT_EQ(exitCode, 2);
  EXPECT_TRUE(error.starts_with("markvidd-render: cannot write " + At("no/a.png"))) << error;
}

}  // namespace
