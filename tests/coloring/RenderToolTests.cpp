// Tests of the markvidd-render tool, run as a process: the golden landscape,
// its outputs against the same render in this process, and its errors, after
// which no file may be left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PngImages.h"
#include "PngWriter.h"
#include "RenderLandscape.h"

// Runs the render tool as a child process and judges it by exit code, captured output and the
// files it leaves. The fixture gives each test a fresh folder, starts the tool with its output
// streams sent to log files, waits for it and reads the logs back. Successful runs are compared
// with the same landscape rendered inside the test process, and one also with a stored picture.
// Failing and interrupted runs must leave the output folder as it was. This variable hands the
// test's own environment to the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The golden landscape. To regenerate it on purpose, after reviewing the picture:
//   build/markvidd-render --seed 45296.5 --click-y 300 --png tests/coloring/golden-landscape.png
constexpr float kGoldenSeed = 45296.5f;
// Both golden constants must match the texts "45296.5" and "300" that GoldenLandscape passes to
// the tool. Each is exact in single precision, so parsing and literal give the same float.
constexpr float kGoldenClick = 300;
const fs::path kGoldenPicture = fs::path(MARKVIDD_TEST_DATA) / "golden-landscape.png";

// PNG color types.
constexpr int kPngGray = 0;
constexpr int kPngRgb = 2;

struct ToolRun {
  // Stays -1, with no wait done, when the tool could not be started.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, so a log that does not exist yet looks the
// same as one with nothing in it. The polling in InterruptedRunLeavesNoFile relies on this.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A missing file gives no bytes, which the size check in ExpectHeightsOf then reports.
std::vector<unsigned char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// A newline at the end adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
    lines.push_back(text.substr(start, at - start));
  }
  // Text after the last newline counts as a line too, so an unfinished message is not lost from
  // the comparison.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A scratch folder for the outputs and one beside it for the tool's
// stdout and stderr, so the output folder holds only what the tool left.
class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "markvidd-render-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, which is why the pattern is a
    // modifiable string and becomes root_ afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    out_ = root_ / "out";
    fs::create_directory(out_);
  }
  // A failed test keeps its folder, with any _actual and _diff pictures in it.
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root_);
  }

  // Starts the tool; 0 if it could not be started.
  pid_t Start(const std::vector<std::string>& args) {
    const fs::path outLog = root_ / "stdout";
    const fs::path errLog = root_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens happen in the child, on descriptors 1 and 2. O_TRUNC empties the logs at each
    // start, so a test that runs the tool repeatedly never sees text of an earlier run.
    posix_spawn_file_actions_addopen(&actions, 1, outLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {MARKVIDD_RENDER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, so `all` must be complete before this loop and stay
    // untouched until posix_spawn has returned.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number, and after a failure the pid it stored has no defined
    // value. It is reset to 0, the mark for "not started" that Finish tests.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Waits for the tool; a run ended by a signal has exit code -signal.
  ToolRun Finish(pid_t pid) {
    ToolRun run;
    // waitpid with pid 0 would wait for any child in the process group, so a failed start must
    // skip it.
    if (pid != 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      // Exit codes are 0 to 255, so a negative value can only mean a signal: SIGTERM, number 15 on
      // Linux, gives -15.
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    // Read only after the wait, when the tool has written all it will.
    run.out = ReadText(root_ / "stdout");
    run.err = ReadText(root_ / "stderr");
    return run;
  }

  ToolRun Run(const std::vector<std::string>& args) { return Finish(Start(args)); }

  std::string Out(const std::string& name) const { return (out_ / name).string(); }

  // Names only, without descending into subfolders. The order of a directory listing is
  // unspecified, so sort before comparing more than one name.
  std::vector<std::string> OutputFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path root_;
  fs::path out_;
};

// The same landscape rendered in this process.
struct Reference {
  Reference(int width, int height, float seed, float clickY, int octaves = kOctaves) {
    dc = CreateCompatibleDC(0);
    bitmap = CreateCompatibleBitmap(dc, width, height);
    // The bitmap has to be selected before the render, since drawing on a memory DC lands in the
    // bitmap it holds. PictureOf later reads the pixels back through the same DC.
    SelectObject(dc, bitmap);
    InterpolationState state;
    RandomSource random;
    heights = RenderLandscape(width, height, seed, clickY, state, random, dc,
                              [](const std::string&) {}, octaves);
  }
  ~Reference() {
    // GDI does not delete a bitmap that is still selected into a DC, so the DC goes first.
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
      // The packed color has red in its lowest byte, while PNG stores red, green, blue in turn, so
      // the channels are split and appended one by one.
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
  // EXPECT, not ASSERT: after a wrong format the comparison still runs and can leave its pictures
  // for inspection.
  EXPECT_EQ(png.bitDepth, 8);
  EXPECT_EQ(png.colorType, kPngRgb);
  EXPECT_EQ(ComparePictures(PictureOf(reference), png, folder, name), "")
      << "against the in-process render";
}

// The heights file is bare doubles, row by row with no header: 3 columns and 2 rows make 48 bytes.
void ExpectHeightsOf(const std::vector<unsigned char>& bytes, const Grid& heights) {
  // Stops this function on a wrong size, so the loop below cannot read past the end.
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(heights.Columns()) * heights.Rows() * 8);
  int wrong = 0;
  std::size_t at = 0;
  for (int y = 0; y < heights.Rows(); ++y) {
    for (int x = 0; x < heights.Columns(); ++x, at += 8) {
      std::uint64_t bits = 0;
      // Bytes are stored lowest first and joined from the last one down, whatever the byte order
      // of the host. 1.0 is stored as six zero bytes, then F0, 3F; the loop takes 3F first and
      // arrives at 0x3FF0000000000000.
      for (int b = 7; b >= 0; --b) bits = bits << 8 | bytes[at + b];
      // Exact comparison without tolerance. A NaN in the file would count as wrong, as it equals
      // nothing.
      wrong += std::bit_cast<double>(bits) != heights(x, y);
    }
  }
  EXPECT_EQ(wrong, 0) << "heights differ from the in-process render";
}

// Eight octaves fill the first half: the second gives 2 / 8 / 2 = 12.5%, shown as 13%. Coloring
// fills the rest, with a text after every 20th of 573 rows: row 20 gives 50 + 50 x 20 / 573 =
// 51.7, shown as 52%. The last text comes at row 560 with 99%, so 100% never appears.
const std::vector<std::string> kStatusLines = {
    "Generar...", "6%",  "13%", "19%", "25%", "31%", "38%", "44%", "50%", "52%",
    "53%",        "55%", "57%", "59%", "60%", "62%", "64%", "66%", "67%", "69%",
    "71%",        "73%", "74%", "76%", "78%", "80%", "81%", "83%", "85%", "87%",
    "88%",        "90%", "92%", "94%", "95%", "97%", "99%"};

TEST_F(RenderTool, GoldenLandscape) {
  const ToolRun run = Run({"--seed", "45296.5", "--click-y", "300", "--png", Out("land.png"),
                           "--heights", Out("land.f64"), "--heightmap-png", Out("land16.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(LinesOf(run.err), kStatusLines);
  EXPECT_EQ(run.out, "");

  // The stored picture catches a change that alters the tool and the in-process render alike,
  // which the comparison after it cannot see. Difference pictures go to root_, to keep them out of
  // the folder listing checked at the end.
  EXPECT_EQ(ComparePictures(ReadPng(kGoldenPicture), ReadPng(Out("land.png")), root_, "golden"),
            "")
      << "against " << kGoldenPicture;

  const Reference reference(kWindowSide, kWindowSide, kGoldenSeed, kGoldenClick);
  ExpectPictureOf(Out("land.png"), reference, root_, "in_process");
  ExpectHeightsOf(ReadBytes(Out("land.f64")), reference.heights);

  const DecodedPng heightmap = ReadPng(Out("land16.png"));
  // Size and format must hold before the loop indexes the samples by kWindowSide.
  ASSERT_EQ(heightmap.width, kWindowSide);
  ASSERT_EQ(heightmap.height, kWindowSide);
  ASSERT_EQ(heightmap.bitDepth, 16);
  ASSERT_EQ(heightmap.colorType, kPngGray);
  int wrong = 0;
  for (int y = 0; y < kWindowSide; ++y) {
    for (int x = 0; x < kWindowSide; ++x) {
      // The expected sample comes from HeightmapValue itself, so this checks the storing and
      // placing of samples, not the formula.
      wrong += heightmap.gray[static_cast<std::size_t>(y) * kWindowSide + x] !=
               HeightmapValue(reference.heights(x, y));
    }
  }
  EXPECT_EQ(wrong, 0) << "heightmap samples differ from the heights";
  std::vector<std::string> left = OutputFolder();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"land.f64", "land.png", "land16.png"}))
      << "no temporary file stays behind";
}

// Unequal sides would show a swap of width and height. The negative numbers use the --name=value
// form, and both are exact in single precision, so the tool and the literals below agree.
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
  // 1025 is the smallest side allowed for nine octaves, so the width sits right at the limit.
  const Reference reference(1025, 1030, 777.5f, 500, 9);
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const ToolRun run = Run({"--size", "1025x1030", "--seed", "777.5", "--click-y", "500",
                             "--octaves", "9", "--threads", threads, "--png", Out("fine.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // 2 / 9 / 2 is 11.1%, a text that eight octaves never give. The newlines on both sides make it
    // match a whole line only.
    EXPECT_NE(run.err.find("\n11%\n"), std::string::npos) << "nine octaves report 2 / 9 / 2";
    // Both runs write the same fine.png, so the thread count goes into the name to keep their
    // difference pictures apart.
    ExpectPictureOf(Out("fine.png"), reference, root_, std::string("fine_") + threads);
  }
}

struct ErrorCase {
  const char* what;
  std::vector<std::string> args;  // "{out}" stands for the output folder
  const char* message;            // part of the one-line error
};

// Must stay above kErrorCases, whose rows copy it: objects in one file are initialized in the
// order they are defined.
const std::string kPng = "{out}/a.png";

// Each row has a single fault, so the expected message cannot be displaced by another check. In
// the rows with a good picture path and a bad second path, the tool must also clear away what it
// began for the first output.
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
    {"size above 8192", {"--seed", "1", "--click-y", "2", "--png", kPng, "--size", "573x8193"},
     "--size: 573x8193 is out of range"},
    {"size beyond int", {"--seed", "1", "--click-y", "2", "--png", kPng, "--size", "99999999999x600"},
     "out of range"},
    {"size without height", {"--seed", "1", "--click-y", "2", "--png", kPng, "--size", "573"},
     "is not WxH"},
    {"size with sign", {"--seed", "1", "--click-y", "2", "--png", kPng, "--size", "+600x600"},
     "is not WxH"},
    {"no octaves", {"--seed", "1", "--click-y", "2", "--png", kPng, "--octaves", "0"},
     "--octaves: 0 is out of range: it must be 1 ... 11"},
    {"too many octaves", {"--seed", "1", "--click-y", "2", "--png", kPng, "--octaves=12"},
     "--octaves: 12 is out of range"},
    {"octaves not a count", {"--seed", "1", "--click-y", "2", "--png", kPng, "--octaves", "8.5"},
     "--octaves: '8.5' is not a whole number"},
    {"size too small for the octaves",
     {"--seed", "1", "--click-y", "2", "--png", kPng, "--octaves", "9", "--size", "1025x1024"},
     "--size: 1025x1024 is too small for 9 octaves: each side must be at least 1025"},
    {"no threads", {"--seed", "1", "--click-y", "2", "--png", kPng, "--threads", "0"},
     "--threads: 0 is out of range: it must be 1 ... 1024"},
    {"threads not a count", {"--seed", "1", "--click-y", "2", "--png", kPng, "--threads=-2"},
     "--threads: '-2' is not a whole number"},
    {"no picture path", {"--seed", "1", "--click-y", "2"}, "missing --png FILE"},
    {"no click", {"--seed", "1", "--png", kPng}, "missing --click-y Y"},
    {"same file twice", {"--seed", "1", "--click-y", "2", "--png", kPng, "--heights", kPng},
     "two outputs name the same file"},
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
};

std::string WithFolder(std::string text, const std::string& folder) {
  // The search starts again from the front after each replacement, so `folder` must not contain
  // "{out}" itself or the loop would not end. 5 is the length of that mark.
  for (std::size_t at; (at = text.find("{out}")) != std::string::npos;) {
    text.replace(at, 5, folder);
  }
  return text;
}

TEST_F(RenderTool, BadInputFailsWithOneLineAndLeavesNoFile) {
  // Serves the last row, whose picture path names an existing folder. It must survive every run,
  // so the listing below expects exactly this one entry.
  fs::create_directory(out_ / "folder");
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(WithFolder(arg, out_.string()));
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2);
    const std::vector<std::string> lines = LinesOf(run.err);
    // ASSERT, because the next checks read lines[0].
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(lines[0].starts_with("markvidd-render: ")) << lines[0];
    EXPECT_NE(lines[0].find(WithFolder(c.message, out_.string())), std::string::npos) << lines[0];
    // Checked after every row, so that a leftover file is reported under the case that made it.
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(out_ / "folder"));
  }
}

TEST_F(RenderTool, InterruptedRunLeavesNoFile) {
  // Large enough that the render is still running when its temporary file
  // shows up and the signal is sent.
  const pid_t pid = Start({"--seed", "1", "--click-y", "2", "--size", "2048x2048", "--png",
                           Out("big.png"), "--heights", Out("big.f64")});
  // Needed before the kill below: pid 0 would send the signal to the whole process group, this
  // test included.
  ASSERT_NE(pid, 0);
  // The first status text comes after the temporary files are made.
  for (int wait = 0; wait < 10000 && ReadText(root_ / "stderr").empty(); ++wait) usleep(1000);
  // The polling gives up after 10000 rounds of at least 1 ms, and the signal is sent even then.
  // The pid cannot have passed to another process, since Finish has not yet collected the child.
  kill(pid, SIGTERM);
  const ToolRun run = Finish(pid);
  // The tool has to die of the signal itself; a normal exit with some error code would come back
  // as a positive number.
  EXPECT_EQ(run.exitCode, -SIGTERM);
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{});
}

// Help needs none of the otherwise required options and counts as success, so it exits with 0 and
// leaves the error stream empty.
TEST_F(RenderTool, HelpGoesToStandardOutput) {
  const ToolRun run = Run({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out.starts_with("usage: markvidd-render")) << run.out;
  EXPECT_EQ(run.err, "");
}

}  // namespace
