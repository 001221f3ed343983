// Tests of the window program's command line: what each accepted line sets,
// and a one-line reason for each line it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramOptions.h"

namespace {

using Args = std::vector<std::string>;

}  // namespace

TEST(ProgramOptions, AcceptedLines) {
  struct Case {
    Args args;
    std::optional<float> seed, clickY;
    int scale;
    bool help, version;
  };
  const Case cases[] = {
      {{}, {}, {}, 0, false, false},
      {{"--seed", "45296.5"}, 45296.5f, {}, 0, false, false},
      {{"--seed=45296.5", "--click-y=300"}, 45296.5f, 300.0f, 0, false, false},
      {{"--click-y", "-12.25", "--seed", "0.1"}, 0.1f, -12.25f, 0, false, false},
      {{"--seed", "1", "--seed", "2"}, 2.0f, {}, 0, false, false},  // the later one wins
      {{"--scale", "1"}, {}, {}, 1, false, false},
      {{"--scale=8"}, {}, {}, 8, false, false},
      {{"--help"}, {}, {}, 0, true, false},
      {{"-h", "--click-y", "3"}, {}, 3.0f, 0, true, false},  // help needs nothing else
      {{"--version"}, {}, {}, 0, false, true},
  };
  for (const Case& c : cases) {
    const ProgramOptions options = ParseProgramOptions(c.args);
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(options.Seed, c.seed) << line;
    EXPECT_EQ(options.ClickY, c.clickY) << line;
    EXPECT_EQ(options.Scale, c.scale) << line;
    EXPECT_EQ(options.Help, c.help) << line;
    EXPECT_EQ(options.Version, c.version) << line;
  }
  EXPECT_EQ(ParseProgramOptions({"--open", "saved.png", "--scale", "2"}).OpenPath, "saved.png");
}

// The self-running mode and the screen saver's windows, in xscreensaver's
// spellings too; XSCREENSAVER_WINDOW counts only with --root.
TEST(ProgramOptions, AutoAndScreenSaverLines) {
  struct Case {
    Args args;
    const char* environment;
    int autoSeconds;
    unsigned long intoWindow;
    bool root;
    bool fly = false;
  };
  const Case cases[] = {
      {{}, nullptr, 0, 0, false},
      {{"--auto", "--fly"}, nullptr, 30, 0, false, true},
      {{"--fly", "-root"}, nullptr, 30, 0, true, true},
      {{}, "0x400007", 0, 0, false},  // the variable alone changes nothing
      {{"--auto"}, nullptr, 30, 0, false},
      {{"--auto", "2"}, nullptr, 2, 0, false},
      {{"--auto=45", "--scale", "1"}, nullptr, 45, 0, false},
      {{"--auto", "--scale", "1"}, nullptr, 30, 0, false},
      {{"--root"}, nullptr, 30, 0, true},
      {{"-root"}, "0x400007", 30, 0x400007, false},
      {{"--root", "--auto", "5"}, "4194311", 5, 4194311, false},
      {{"-window-id", "0x2a00003"}, nullptr, 30, 0x2a00003, false},
      {{"--window-id=123", "--auto", "2"}, "0x400007", 2, 123, false},
  };
  for (const Case& c : cases) {
    const std::string line = ::testing::PrintToString(c.args) + " " +
                             (c.environment ? c.environment : "(no XSCREENSAVER_WINDOW)");
    const ProgramOptions options = ParseProgramOptions(c.args, c.environment);
    EXPECT_EQ(options.AutoSeconds, c.autoSeconds) << line;
    EXPECT_EQ(options.IntoWindow, c.intoWindow) << line;
    EXPECT_EQ(options.Root, c.root) << line;
    EXPECT_EQ(options.Fly, c.fly) << line;
  }
}

TEST(ProgramOptions, RefusedLinesSayWhy) {
  struct Case {
    Args args;
    const char* message;
  };
  const Case cases[] = {
      {{"--size", "3"}, "unknown option '--size' (see --help)"},
      {{"-x"}, "unknown option '-x' (see --help)"},
      {{"picture.png"}, "unexpected argument 'picture.png'"},
      {{"--seed"}, "missing value for --seed"},
      {{"--seed", "--click-y", "3"}, "missing value for --seed"},
      {{"--seed", "noon"}, "--seed: 'noon' is not a number"},
      {{"--seed", "nan"}, "--seed: 'nan' is not a number"},
      {{"--seed", "1e39"}, "--seed: 1e39 is out of range for single precision"},
      {{"--seed=1", "--click-y="}, "--click-y: '' is not a number"},
      {{"--click-y", "300"}, "--click-y needs --seed SECONDS (see --help)"},
      {{"--scale", "0"}, "--scale: 0 is out of range: it must be 1 ... 8"},
      {{"--scale", "9"}, "--scale: 9 is out of range: it must be 1 ... 8"},
      {{"--scale", "2.0"}, "--scale: '2.0' is not a whole number"},
      {{"--scale", "-2"}, "--scale: '-2' is not a whole number"},
      {{"--scale", "99999999999"}, "--scale: 99999999999 is out of range: it must be 1 ... 8"},
      {{"--version=2"}, "--version takes no value"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--open", "saved.png", "--seed", "1"},
       "--open and --seed both name a landscape: give one of them"},
      {{"--open="}, "missing value for --open"},
      {{"--auto", "0"}, "--auto: 0 is out of range: it must be 1 ... 86400"},
      {{"--auto", "1.5"}, "--auto: '1.5' is not a whole number"},
      {{"--window-id", "screen"}, "--window-id: 'screen' is not a window id"},
      {{"--window-id", "0"}, "--window-id: '0' is not a window id"},
      {{"-window-id", "0x12zz"}, "--window-id: '0x12zz' is not a window id"},
      {{"--root", "--window-id", "7"}, "--root and --window-id name two windows: give one"},
      {{"-window-id=7", "--auto", "-root"}, "--root and --window-id name two windows: give one"},
      {{"--root=1"}, "--root takes no value"},
      {{"--fly"}, "--fly needs --auto (V switches to the fly view in the window)"},
  };
  for (const Case& c : cases) {
    try {
      ParseProgramOptions(c.args);
      ADD_FAILURE() << ::testing::PrintToString(c.args) << " was accepted";
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), c.message) << ::testing::PrintToString(c.args);
    }
  }
}

TEST(ProgramOptions, UsageNamesEveryOptionAndKey) {
  const std::string usage = kProgramUsage;
  for (const char* word : {"--seed", "--click-y", "--open", "--scale", "--help", "--version", "Ctrl+C",
                           "F11", "Alt+Enter", "Escape", "Ctrl+Q", "Ctrl+W"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}
