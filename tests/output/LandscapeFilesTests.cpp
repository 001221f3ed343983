// Tests of writing a landscape's files in this process: the mode that never
// replaces a file, as the window's save uses it, and what a failure while the
// files are put in place leaves behind, with both kinds of temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "LandscapeFiles.h"
#include "MessageText.h"
#include "PendingFile.h"
#include "FolderSyncs.h"
#include "PngImages.h"
#include "LandscapeRequests.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = kMinRenderSide;
const std::string kOld = "old";

enum class Temporary { Unnamed, Named };

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A scratch folder; each test runs with unnamed (O_TMPFILE) and with named
// temporary files.
class LandscapeFiles : public ::testing::TestWithParam<Temporary> {
 protected:
  void SetUp() override { PendingFile::UseNamedTemporaryFiles(GetParam() == Temporary::Named); }
  void TearDown() override {
    PendingFile::UseNamedTemporaryFiles(false);
    if (HasFailure()) scratch_.Keep();
  }

  std::string At(const std::string& name) const { return (folder_ / name).string(); }

  LandscapeOutputs AllOutputs() const {
    LandscapeOutputs outputs;
    outputs.Png = At("a.png");
    outputs.Heights = At("h.f64");
    outputs.HeightmapPng = At("h.png");
    return outputs;
  }

  std::vector<std::string> Folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Writes a small landscape; `during` runs at the first status text, after
  // the temporary files are made and before any is put in place.
  std::vector<WrittenFile> Write(const LandscapeOutputs& outputs, ExistingFile existing,
                                 const std::function<void()>& during = {}) {
    bool first = true;
    const auto status = [&](const std::string&) {
      if (first && during) during();
      first = false;
    };
    return WriteLandscapeFiles(RequestOf(kSide, kSide, 1, 300), outputs, status, existing);
  }

  // The file at `name` is a whole new output, not an old one.
  void ExpectNew(const std::string& name) const {
    SCOPED_TRACE(name);
    if (name.ends_with(".f64")) {
      EXPECT_EQ(fs::file_size(folder_ / name), std::uintmax_t{kSide} * kSide * sizeof(double));
    } else {
      const DecodedPng png = ReadPng(At(name));
      EXPECT_EQ(png.width, kSide);
      EXPECT_EQ(png.height, kSide);
    }
  }

  ScratchFolder scratch_{"landscape-files"};
  const fs::path& folder_ = scratch_.Path();
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Names made before or during the write: a regular file holding kOld, or
// "link:" a symbolic link to nothing, or "dir:" a folder.
void Make(const fs::path& folder, const std::string& entry) {
  if (entry.starts_with("link:")) {
    fs::create_symlink("nowhere", folder / entry.substr(5));
  } else if (entry.starts_with("dir:")) {
    fs::create_directory(folder / entry.substr(4));
  } else {
    WriteText(folder / entry, kOld);
  }
}

std::string NameIn(const std::string& entry) {
  const std::size_t colon = entry.find(':');
  return colon == std::string::npos ? entry : entry.substr(colon + 1);
}

struct NameCase {
  const char* what;
  std::vector<std::string> takenBefore;  // see Make
  std::string takenDuring;               // a file made while the landscape renders
  std::string takenName;                 // the name NameTakenError gives; empty: success
};

const NameCase kNameCases[] = {
    {"all names free", {}, "", ""},
    {"picture name taken", {"a.png"}, "", "a.png"},
    {"heightmap name taken", {"h.png"}, "", "h.png"},
    {"name taken by a link to nothing", {"link:h.f64"}, "", "h.f64"},
    {"name taken by a folder", {"dir:a.png"}, "", "a.png"},
    {"first name taken while rendering", {}, "a.png", "a.png"},
    {"last name taken while rendering", {}, "h.png", "h.png"},
};

TEST_P(LandscapeFiles, KeepModePutsTheWholeSetOnFreeNamesOrNone) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Folder()) fs::remove_all(folder_ / name);
    std::vector<std::string> expected;
    for (const std::string& entry : c.takenBefore) {
      Make(folder_, entry);
      expected.push_back(NameIn(entry));
    }
    const auto during = [&] {
      if (!c.takenDuring.empty()) Make(folder_, c.takenDuring);
    };
    if (c.takenName.empty()) {
      const std::vector<WrittenFile> written = Write(AllOutputs(), ExistingFile::Keep, during);
      ASSERT_EQ(written.size(), 3u);
      for (const WrittenFile& file : written) {
        EXPECT_EQ(file.Bytes, fs::file_size(file.Path)) << file.Path;
      }
      EXPECT_EQ(Folder(), (std::vector<std::string>{"a.png", "h.f64", "h.png"}));
      ExpectNew("a.png");
      ExpectNew("h.f64");
      ExpectNew("h.png");
      continue;
    }
    try {
      Write(AllOutputs(), ExistingFile::Keep, during);
      ADD_FAILURE() << "a taken name was accepted";
    } catch (const NameTakenError& e) {
      EXPECT_EQ(e.Path(), At(c.takenName));
      EXPECT_NE(std::string(e.what()).find("no file written"), std::string::npos) << e.what();
    }
    if (!c.takenDuring.empty()) expected.push_back(c.takenDuring);
    EXPECT_EQ(Folder(), Sorted(expected)) << "nothing of the set stays";
    for (const std::string& name : expected) {
      if (fs::is_regular_file(fs::symlink_status(folder_ / name))) {
        EXPECT_EQ(ReadText(folder_ / name), kOld) << name;
      }
    }
  }
}

struct CommitCase {
  const char* what;
  std::string becomesFolder;  // a target turned into a folder while rendering
  std::vector<std::string> written;
  std::vector<std::string> notWritten;
};

const CommitCase kCommitCases[] = {
    {"first target", "a.png", {}, {"a.png", "h.f64", "h.png"}},
    {"second target", "h.f64", {"a.png"}, {"h.f64", "h.png"}},
    {"last target", "h.png", {"a.png", "h.f64"}, {"h.png"}},
};

std::string Report(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
  return text;
}

TEST_P(LandscapeFiles, AFailedRenameKeepsEveryFinishedFileAndSaysWhich) {
  for (const CommitCase& c : kCommitCases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Folder()) fs::remove_all(folder_ / name);
    for (const char* name : {"a.png", "h.f64", "h.png"}) WriteText(folder_ / name, kOld);
    const auto during = [&] {
      fs::remove(folder_ / c.becomesFolder);
      fs::create_directory(folder_ / c.becomesFolder);
    };
    std::string message;
    FolderSyncs::Clear();
    try {
      Write(AllOutputs(), ExistingFile::Replace, during);
    } catch (const OutputError& e) {
      message = e.what();
    }
    const auto paths = [&](const std::vector<std::string>& names) {
      std::vector<std::string> result;
      for (const std::string& name : names) result.push_back(At(name));
      return result;
    };
    const std::string expected =
        "cannot write " + At(c.becomesFolder) + ": Is a directory; " +
        (c.written.empty() ? "no file written"
                           : "written: " + Report(paths(c.written)) +
                                 "; not written: " + Report(paths(c.notWritten)));
    EXPECT_EQ(message, expected);
    if (!c.written.empty()) {
      EXPECT_TRUE(FolderSyncs::Synced(folder_)) << "files were renamed into the folder";
    }
    EXPECT_EQ(Folder(), (std::vector<std::string>{"a.png", "h.f64", "h.png"}))
        << "no temporary file stays";
    for (const std::string& name : c.written) ExpectNew(name);
    for (const std::string& name : c.notWritten) {
      if (name != c.becomesFolder) {
        EXPECT_EQ(ReadText(folder_ / name), kOld) << name;
      }
    }
  }
}

TEST_P(LandscapeFiles, ReplaceModeReplacesTheOldFiles) {
  for (const char* name : {"a.png", "h.f64", "h.png"}) WriteText(folder_ / name, kOld);
  const std::vector<WrittenFile> written = Write(AllOutputs(), ExistingFile::Replace);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(Folder(), (std::vector<std::string>{"a.png", "h.f64", "h.png"}));
  for (const char* name : {"a.png", "h.f64", "h.png"}) ExpectNew(name);
}

// A reader that opens the target again and again while it is replaced many
// times finds a whole file by that name every time: the old one or the new.
TEST_P(LandscapeFiles, AReplaceNeverLeavesAMomentWithoutTheTarget) {
  constexpr int kReplacements = 400;
  constexpr std::size_t kLength = 100;
  const fs::path target = folder_ / "target";
  WriteText(target, std::string(kLength, 'a'));
  std::atomic<bool> done = false;
  std::atomic<int> opened = 0;
  std::atomic<int> missing = 0;
  std::atomic<int> partial = 0;
  std::thread reader([&] {
    char text[kLength + 1];
    while (!done) {
      const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ++missing;
        continue;
      }
      ++opened;
      const ssize_t length = read(fd, text, sizeof text);
      close(fd);
      if (length != static_cast<ssize_t>(kLength) ||
          std::count(text, text + kLength, text[0]) != static_cast<std::ptrdiff_t>(kLength)) {
        ++partial;
      }
    }
  });
  for (int i = 1; i <= kReplacements; ++i) {
    PendingFile file(target.string());
    std::fputs(std::string(kLength, static_cast<char>('a' + i % 26)).c_str(), file.Stream());
    file.Commit();
  }
  done = true;
  reader.join();
  EXPECT_GT(opened.load(), 0);
  EXPECT_EQ(missing.load(), 0) << "opens that found no file by the name";
  EXPECT_EQ(partial.load(), 0) << "opens that found a file not yet whole";
  EXPECT_EQ(Folder(), std::vector<std::string>{"target"});
}

INSTANTIATE_TEST_SUITE_P(Temporaries, LandscapeFiles,
                         ::testing::Values(Temporary::Unnamed, Temporary::Named),
                         [](const auto& info) {
                           return info.param == Temporary::Unnamed ? "Unnamed" : "Named";
                         });

TEST(SignalsHeld, ASignalWaitsUntilTheSetIsInPlace) {
  EXPECT_EXIT(
      {
        RemovePendingFilesOnSignals();
        {
          const SignalsHeld held;
          std::raise(SIGUSR1);
          std::fputs("still running while held\n", stderr);
        }
        std::fputs("still running after\n", stderr);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGUSR1), "still running while held");
}

// Where the file system refuses unnamed files, the hidden temporary name is
// removed by a signal that ends the process.
TEST(PendingFileSignals, ASignalRemovesANamedTemporaryFile) {
  const ScratchFolder scratch("pending-signal");
  const fs::path& folder = scratch.Path();
  EXPECT_EXIT(
      {
        RemovePendingFilesOnSignals();
        PendingFile::UseNamedTemporaryFiles(true);
        const PendingFile file((folder / "a.png").string());
        if (fs::is_empty(folder)) std::_Exit(1);  // the temporary file has a name
        std::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(EscapeControls, ControlsAreEscapedAndOtherTextKept) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain.png", "plain.png"},
      {"two\nlines\r\n", "two\\nlines\\r\\n"},
      {"tab\tand\\backslash", "tab\\tand\\\\backslash"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"h\xc3\xa4st \xe2\x82\xac \xf0\x9f\x8c\x8a", "h\xc3\xa4st \xe2\x82\xac \xf0\x9f\x8c\x8a"},
      {"c1 \xc2\x9b" "31m", "c1 \\xc2\\x9b31m"},
      {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},
      {"lone \x9b byte", "lone \\x9b byte"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.text), c.escaped) << c.escaped;
}

}  // namespace
