// The render tool's fly view, run as a process: --view of the reference
// pose is the committed reference frame, --view-size gives the view's frame
// at that size, and bad --camera values get one line and exit code 2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FlyView.h"
#include "PngImages.h"
#include "RenderLandscape.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exitCode = -1;
  std::string err;
};

// Runs the tool in `folder`, its stderr kept beside it.
ToolRun RunTool(const fs::path& folder, std::vector<std::string> args) {
  args.insert(args.begin(), MARKVIDD_RENDER_PATH);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string errLog = (folder.parent_path() / (folder.filename().string() + ".err")).string();
  const std::string where = folder.string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (err < 0 || null < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0 || chdir(where.c_str()) != 0) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  ToolRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(errLog);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

class RenderView : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) scratch.Keep();
  }
  ScratchFolder scratch{"render-view"};
  fs::path Out() {
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    return out;
  }
};

}  // namespace

TEST_F(RenderView, TheReferencePoseGivesTheReferenceFrame) {
  const fs::path out = Out();
  const ToolRun run = RunTool(out, {"--seed", "45296.5", "--click-y", "300", "--view", "view.png",
                                "--camera", "200.5,350.25,520,33,-4", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const DecodedPng expected = ReadPng(MARKVIDD_REFERENCE_FRAME);
  ASSERT_EQ(expected.width, kDrawingSide);
  EXPECT_EQ(ComparePictures(expected, ReadPng(out / "view.png"), scratch.Path(), "tool-view"), "");
}

// Another size, another landscape size and a sea level: the view's frame.
TEST_F(RenderView, ViewSizeGivesTheFrameOfThatSize) {
  const fs::path out = Out();
  const ToolRun run =
      RunTool(out, {"--seed", "1234.5", "--sea-level", "-20", "--size", "600x520", "--view",
                    "wide.png", "--camera", "-10.5,700.25,300,-100,5", "--view-size", "320x200",
                    "--png", "top.png", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  MemoryPicture picture(600, 520);
  InterpolationState state;
  RandomSource random;
  const float clickY = 520 / 2.0f + 20;
  const Grid heights =
      RenderLandscape(600, 520, 1234.5f, clickY, state, random, picture.Dc(), [](const std::string&) {});
  FlyView view;
  view.SetLandscape(heights, clickY, PixelsOf(picture.Dc()));
  MemoryPicture frame(320, 200);
  view.Draw({-10.5f, 700.25f, 300, -100, 5}, PixelsOf(frame.Dc()));
  EXPECT_EQ(ComparePictures(AsRgb(PixelsOf(frame.Dc())), ReadPng(out / "wide.png"), scratch.Path(),
                            "tool-wide"),
            "");
  EXPECT_EQ(ComparePictures(AsRgb(PixelsOf(picture.Dc())), ReadPng(out / "top.png"), scratch.Path(),
                            "tool-top"),
            "");
}

TEST_F(RenderView, BadCameraValuesGetOneLineAndExitCode2) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<std::string> base = {"--seed", "1", "--click-y", "2"};
  const Case cases[] = {
      {{"--view", "v.png", "--camera", "1,2,3,4"}, "--camera: '1,2,3,4' has 4 values"},
      {{"--view", "v.png", "--camera", "1,2,3,4,5,6"}, "--camera: '1,2,3,4,5,6' has 6 values"},
      {{"--view", "v.png", "--camera", "1,2,x,4,5"}, "--camera: ALTITUDE 'x' is not a number"},
      {{"--view", "v.png", "--camera", "1,2,3,4,nan"}, "--camera: PITCH 'nan' is not a number"},
      {{"--view", "v.png", "--camera", "1e40,2,3,4,5"}, "--camera: X '1e40' is not a number"},
      {{"--view", "v.png", "--camera", "1,2,3,4,61"}, "--camera: PITCH 61 is out of range"},
      {{"--view", "v.png", "--camera", "1,2,-200000,4,5"}, "--camera: ALTITUDE -200000 is out of range"},
      {{"--view", "v.png", "--camera="}, "--camera: '' has 1 values"},
      {{"--view", "v.png"}, "--view needs --camera"},
      {{"--png", "p.png", "--camera", "1,2,3,4,5"}, "--camera needs --view"},
      {{"--png", "p.png", "--view-size", "10x10"}, "--view-size needs --view"},
      {{"--view", "v.png", "--camera", "1,2,3,4,5", "--view-size", "0x10"}, "--view-size: '0x10' is not WxH"},
      {{"--view", "v.png", "--camera", "1,2,3,4,5", "--view-size", "8193x10"}, "--view-size: '8193x10'"},
      {{"--view", "v.png", "--camera", "1,2,3,4,5", "--view-size", "10"}, "--view-size: '10'"},
      {{"--view", "v.png", "--png", "v.png", "--camera", "1,2,3,4,5"}, "two outputs name the same file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const fs::path out = Out();
    const ToolRun run = RunTool(out, args);
    EXPECT_EQ(run.exitCode, 2) << c.error;
    EXPECT_EQ(run.err.rfind("markvidd-render: " + c.error, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(fs::is_empty(out)) << c.error;
  }
}
