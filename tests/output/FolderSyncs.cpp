// An fsync that notes the folders it is called on, then does the real one.
#include "FolderSyncs.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <utility>

namespace {

std::mutex noted;
std::set<std::pair<dev_t, ino_t>>& Folders() {
  static std::set<std::pair<dev_t, ino_t>> folders;
  return folders;
}

}  // namespace

extern "C" int fsync(int fd) {
  struct stat entry {};
  if (fstat(fd, &entry) == 0 && S_ISDIR(entry.st_mode)) {
    const std::lock_guard lock(noted);
    Folders().insert({entry.st_dev, entry.st_ino});
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace FolderSyncs {

void Clear() {
  const std::lock_guard lock(noted);
  Folders().clear();
}

bool Synced(const std::filesystem::path& folder) {
  struct stat entry {};
  if (stat(folder.c_str(), &entry) != 0) return false;
  const std::lock_guard lock(noted);
  return Folders().contains({entry.st_dev, entry.st_ino});
}

}  // namespace FolderSyncs
