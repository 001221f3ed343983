// Tests of what a save leaves when things go wrong: a signal in the middle
// of it, a folder it had to make, writes the system refuses.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "PendingFile.h"
#include "SaveLandscape.h"
#include "ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr float kSeed = 45296.5f;
constexpr float kClickY = 300;

// Every folder fsync'd in this process, by its path.
std::mutex syncedMutex;
std::set<fs::path> syncedFolders;

// The folders synced since the last call.
std::set<fs::path> TakeSyncedFolders() {
  const std::lock_guard<std::mutex> lock(syncedMutex);
  return std::exchange(syncedFolders, {});
}

extern "C" void NoteSignal(int) {}

// Entries of a folder, as names.
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

}  // namespace

// Stands in for the C library's fsync in this test program: notes which
// folders are synced, then syncs as asked.
extern "C" int fsync(int fd) {
  struct stat entry {};
  if (fstat(fd, &entry) == 0 && S_ISDIR(entry.st_mode)) {
    std::error_code error;
    const fs::path folder = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    const std::lock_guard<std::mutex> lock(syncedMutex);
    if (!error) syncedFolders.insert(folder);
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

// The window's signals: each that would end it removes the save's hidden
// temporary file (as on a file system that refuses unnamed files) and then
// ends it as the signal would.
TEST(SaveSignals, ASignalThatEndsTheWindowRemovesTheUnfinishedSave) {
  for (const int number : {SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGINT, SIGTERM}) {
    ScratchFolder folder("save-signal");
    EXPECT_EXIT(
        {
          RemoveUnfinishedSavesOnSignals();
          PendingFile::UseNamedTemporaryFiles(true);
          PendingFile file((folder / "markvidd-1-2.png").string(), ExistingFile::Keep);
          std::fputs("half a picture", file.Stream());
          std::fflush(file.Stream());
          if (Entries(folder.Path()).size() != 1) std::_Exit(1);  // no named temporary
          std::raise(number);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(number), "")
        << strsignal(number);
    EXPECT_TRUE(Entries(folder.Path()).empty()) << strsignal(number) << " left a temporary file";
  }
}

// SDL turns SIGINT and SIGTERM into a close of the window, which comes once
// the save in progress is done; that handler, or an ignore the program
// inherited, stays.
TEST(SaveSignals, SigintAndSigtermKeepAHandlerTheyHave) {
  const auto handler = [](int number) {
    struct sigaction action {};
    sigaction(number, nullptr, &action);
    return action.sa_handler;
  };
  EXPECT_EXIT(
      {
        std::signal(SIGINT, NoteSignal);
        std::signal(SIGTERM, SIG_IGN);
        RemoveUnfinishedSavesOnSignals();
        const bool kept = handler(SIGINT) == NoteSignal && handler(SIGTERM) == SIG_IGN;
        std::_Exit(kept && handler(SIGHUP) != SIG_DFL ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The first save makes the pictures folder and Markvidd in it; each is
// synced into its parent before the files go in.
TEST(SaveFolders, EachFolderMadeIsSyncedIntoItsParent) {
  ScratchFolder home("save-folders");
  const fs::path pictures = home / "Bilder";
  SaveLandscape(kSeed, kClickY, pictures);
  const std::set<fs::path> first = TakeSyncedFolders();
  for (const fs::path& folder : {home.Path(), pictures, pictures / "Markvidd"}) {
    EXPECT_EQ(first.count(fs::canonical(folder)), 1u) << folder << " was not synced";
  }
  // A later save makes nothing, and syncs only the folder it writes into.
  SaveLandscape(kSeed, kClickY, pictures);
  EXPECT_EQ(TakeSyncedFolders(), std::set<fs::path>{fs::canonical(pictures / "Markvidd")});
}

namespace {

// A save under a file-size limit far below the picture's size, with SIGXFSZ
// ignored as the window ignores it: every write past the limit fails with
// EFBIG. Counts the temporary files the save creates (two per attempt at a
// pair of names) and prints what is wrong on stderr; returns 0 when the
// save failed at its first attempt with the system's reason.
int SaveUnderAFileSizeLimit() {
  ScratchFolder pictures("save-limit");
  const fs::path folder = pictures / "Markvidd";
  fs::create_directory(folder);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) {
    std::perror("inotify");
    return 2;
  }
  PendingFile::UseNamedTemporaryFiles(true);
  std::signal(SIGXFSZ, SIG_IGN);
  constexpr rlim_t kLimit = 4096;
  const rlimit limit{kLimit, kLimit};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::perror("setrlimit");
    return 2;
  }
  std::string message;
  try {
    SaveLandscape(kSeed, kClickY, pictures.Path());
    message = "(saved)";
  } catch (const std::exception& e) {
    message = e.what();
  }
  int created = 0;
  bool overflow = false;  // more than the watch could count
  alignas(inotify_event) char events[1 << 16];
  for (ssize_t length; (length = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      overflow = overflow || (event->mask & IN_Q_OVERFLOW) != 0;
      if (event->mask & IN_CREATE) ++created;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  const bool oneAttempt = created == 2 && !overflow;
  const bool reason = message.find(std::strerror(EFBIG)) != std::string::npos;
  const bool nothingLeft = fs::is_empty(folder);
  if (!oneAttempt || !reason || !nothingLeft) {
    std::fprintf(stderr, "%s%d temporary files for a pair of names; the save said: %s; left: %s\n",
                 overflow ? "more than " : "", created, message.c_str(),
                 nothingLeft ? "nothing" : "files");
    return 1;
  }
  return 0;
}

}  // namespace

// A write error is no taken name: the save stops at once and says why,
// instead of trying every suffix in turn.
TEST(SaveFailures, AFailedWriteEndsTheSaveAtOnceWithTheSystemsReason) {
  // A process of its own, started afresh: the file-size limit must hold for
  // no other test, and the render's threads must all be its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(SaveUnderAFileSizeLimit()), ::testing::ExitedWithCode(0), "");
}
