// Temporary output files, renamed into place when complete.
#include "PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr int kNameAttempts = 100;

// Temporary names the signal handler removes. Plain arrays and an atomic flag
// per slot: a handler may only touch such data and call unlink.
constexpr int kSlots = 8;
constexpr std::size_t kMaxTempName = 4096;
char slotNames[kSlots][kMaxTempName];
volatile std::sig_atomic_t slotInUse[kSlots];

int TakeSlot(const std::string& name) {
  if (name.size() >= kMaxTempName) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slotInUse[i]) continue;
    std::memcpy(slotNames[i], name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name before the flag
    slotInUse[i] = 1;
    return i;
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) slotInUse[slot] = 0;
}

extern "C" void RemovePendingAndReraise(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (slotInUse[i]) unlink(slotNames[i]);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The folder part of a path, with its slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) Fail(ENOENT);
  // A folder would only refuse the final rename, after all the work: say so now.
  struct stat existing {};
  if (stat(path_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) Fail(EISDIR);
  // Same folder, so the final rename stays on one file system and is atomic;
  // a hidden name, so a tool watching the folder skips it.
  const std::string stem =
      FolderOf(path_) + "." + NameOf(path_) + ".tmp-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate = stem + std::to_string(attempt);
    // Listed for the signal handler before the file exists, so that no
    // moment leaves a created file unlisted.
    const int slot = TakeSlot(candidate);
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      FreeSlot(slot);
      if (error == EEXIST) continue;
      Fail(error);
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
      const int error = errno;
      close(fd);
      unlink(candidate.c_str());
      FreeSlot(slot);
      Fail(error);
    }
    temp_ = candidate;
    slot_ = slot;
    return;
  }
  Fail(EEXIST);
}

PendingFile::~PendingFile() {
  if (file_) std::fclose(file_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  FreeSlot(slot_);
}

void RemovePendingFilesOnSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemovePendingAndReraise);
}

void PendingFile::Close() {
  if (!file_) return;
  const bool writeFailed = std::ferror(file_) != 0;
  errno = 0;
  const bool closeFailed = std::fclose(file_) != 0;
  const int closeError = errno;
  file_ = nullptr;
  if (closeFailed) Fail(closeError ? closeError : EIO);
  if (writeFailed) Fail(EIO);
}

void PendingFile::Commit() {
  Close();
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) Fail(errno);
  committed_ = true;
  // The name now belongs to the finished file: a signal must leave it alone.
  FreeSlot(slot_);
  slot_ = -1;
}

void PendingFile::Fail(int error) const {
  throw OutputError("cannot write " + (path_.empty() ? std::string("''") : path_) + ": " +
                    std::strerror(error));
}
