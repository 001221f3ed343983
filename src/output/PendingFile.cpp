// Output files written out of sight and put in place when complete.
#include "PendingFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

constexpr int kNameAttempts = 100;
// Links followed from a target before giving up, as the kernel does.
constexpr int kMaxLinks = 40;
// Large writes: a few system calls per megabyte instead of hundreds. The
// buffer is small enough that even a small file goes in a few pieces, each
// sent on to the disk soon (see CookieWrite).
constexpr std::size_t kStreamBuffer = 1 << 18;
// Written bytes that are sent on to the disk together. Asking for each
// buffer's worth on its own cost the writing thread a request to the disk
// every 256 KiB: for an 8192² EXR uncompressed, 1024 of them took its
// render from 166 to 207 ms.
constexpr std::uintmax_t kSyncStep = std::uintmax_t{4} << 20;

// Hidden temporary names the signal handler removes. Plain arrays and an
// atomic flag per slot: a handler may only touch such data and call unlinkat.
// The names are short and fixed in length, so a target whose own name is as
// long as the system allows still gets one.
constexpr int kSlots = 16;
constexpr std::size_t kMaxTempName = 64;
struct Slot {
  volatile std::sig_atomic_t inUse;
  int folderFd;
  char name[kMaxTempName];
};
Slot slots[kSlots];

// Set while a set of files is put in place; a signal that arrives then is
// kept in `deferredSignal` and acted on when the set is complete.
volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t deferredSignal = 0;

// Set by tests to take the path of file systems without O_TMPFILE.
bool namedTemporaryFiles = false;

int TakeSlot(int folderFd, const std::string& name) {
  if (name.size() >= kMaxTempName) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].inUse) continue;
    slots[i].folderFd = folderFd;
    std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name before the flag
    slots[i].inUse = 1;
    return i;
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) slots[slot].inUse = 0;
}

void RemoveListedAndReraise(int signal) {
  for (Slot& slot : slots) {
    if (slot.inUse) unlinkat(slot.folderFd, slot.name, 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Signals raised by the faulting instruction itself: returning from the
// handler would only run it again, so they are never deferred.
bool IsSynchronous(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
         signal == SIGTRAP || signal == SIGSYS || signal == SIGABRT;
}

extern "C" void OnTerminatingSignal(int signal) {
  if (holding && !IsSynchronous(signal)) {
    deferredSignal = signal;
    return;
  }
  RemoveListedAndReraise(signal);
}

// Every signal whose default action ends the process, except SIGPIPE and
// SIGXFSZ, which are ignored.
std::vector<int> TerminatingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT,  SIGILL,    SIGTRAP, SIGABRT,
                              SIGBUS,  SIGFPE,    SIGUSR1,  SIGSEGV,   SIGUSR2, SIGALRM,
                              SIGTERM, SIGSTKFLT, SIGXCPU,  SIGVTALRM, SIGPROF, SIGIO,
                              SIGPWR,  SIGSYS};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

// A hidden name of a few bytes, whatever the length of the target's name.
std::string TemporaryName(int attempt) {
  return ".markvidd-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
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

// The path with every symbolic link at its end followed, so that the file a
// link points to is the one replaced. A link that points nowhere gives the
// path of the file it would point to. Returns false with errno set on a
// loop of links or a link that cannot be read.
bool FollowLinks(std::string& path) {
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return true;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) >= target.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string text(target.data(), static_cast<std::size_t>(length));
    path = text.starts_with('/') ? text : FolderOf(path) + text;
  }
  errno = ELOOP;
  return false;
}

// Whether `path` names the file `file` describes.
bool NamesFile(const std::string& path, const struct stat& file) {
  struct stat entry {};
  return stat(path.c_str(), &entry) == 0 && entry.st_dev == file.st_dev &&
         entry.st_ino == file.st_ino;
}

}  // namespace

void RemovePendingFilesOnSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<int> signals = TerminatingSignals();
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  action.sa_flags = SA_RESTART;
  // One cleanup at a time: the others wait until it is done.
  sigemptyset(&action.sa_mask);
  for (int signal : signals) sigaddset(&action.sa_mask, signal);
  for (int signal : signals) {
    // A signal inherited as ignored stays ignored: nohup, and a shell's
    // background jobs, which ignore SIGINT and SIGQUIT, rely on that.
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

SignalsHeld::SignalsHeld() {
  deferredSignal = 0;
  holding = 1;
}

SignalsHeld::~SignalsHeld() {
  holding = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (const int signal = deferredSignal) RemoveListedAndReraise(signal);
}

PendingFile::PendingFile(std::string path, ExistingFile existing)
    : path_(std::move(path)),
      route_(existing == ExistingFile::Keep ? Route::NeverReplace : Route::Replace) {
  try {
    if (path_.empty()) Fail(ENOENT);
    if (existing == ExistingFile::Keep) {
      StartNeverReplacing();
    } else {
      StartReplacing();
    }
  } catch (...) {
    CloseAll();
    throw;
  }
}

// The name must be free now; it is looked at again, without following a
// link, once the folder is open, and a last time when the file takes it.
void PendingFile::StartNeverReplacing() {
  struct stat entry {};
  if (lstat(path_.c_str(), &entry) == 0) FailNameTaken();
  if (errno != ENOENT) Fail(errno);
  OpenFolder(path_);
  if (fstatat(folderFd_, name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) FailNameTaken();
  if (errno != ENOENT) Fail(errno);
  CreateTemporary();
  NoteOwnFile();
  OpenStream();
}

void PendingFile::StartReplacing() {
  struct stat entry {};
  const bool exists = stat(path_.c_str(), &entry) == 0;
  if (exists) {
    // Checked now: a folder would only refuse the final rename, after all the work.
    if (S_ISDIR(entry.st_mode)) Fail(EISDIR);
    if (!S_ISREG(entry.st_mode)) {
      StartInPlace();
      return;
    }
  } else if (errno != ENOENT) {
    Fail(errno);
  }
  std::string target = path_;
  if (!FollowLinks(target)) Fail(errno);
  if (exists && target != path_ && !NamesFile(target, entry)) {
    StartThroughDescriptor(entry);
    return;
  }
  OpenFolder(target);
  struct stat old {};
  const bool replacing = LookAtOldFile(old);
  CreateTemporary();
  NoteOwnFile();
  if (replacing) KeepOwnerAndMode(old);
  OpenStream();
}

// A descriptor's link in /proc (/dev/stdout, /dev/fd/N) opens its file even
// when the file has no name: deleted, or never named (memfd). Its text then
// names no file, or another one, and is never used as a path. Writing through
// the link is the only way to reach the file.
void PendingFile::StartThroughDescriptor(const struct stat& file) {
  fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) Fail(errno);
  struct stat entry {};
  if (fstat(fd_, &entry) != 0) Fail(errno);
  // Another file opened since it was looked at must not be written over.
  if (entry.st_dev != file.st_dev || entry.st_ino != file.st_ino) Fail(EEXIST);
  if (ftruncate(fd_, 0) != 0) Fail(errno);
  route_ = Route::InPlace;
  targetDevice_ = entry.st_dev;
  targetInode_ = entry.st_ino;
  OpenStream();
}

// The folder stays open: every later step names the file relative to it, so
// a path as long as the system allows keeps working.
void PendingFile::OpenFolder(const std::string& target) {
  name_ = NameOf(target);
  folder_ = FolderOf(target);
  if (folder_.empty()) folder_ = ".";
  if (name_.empty() || name_ == "." || name_ == "..") Fail(EISDIR);
  if (name_.size() > NAME_MAX) Fail(ENAMETOOLONG);
  folderFd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) Fail(errno);
  struct stat folder {};
  if (fstat(folderFd_, &folder) != 0) Fail(errno);
  folderDevice_ = folder.st_dev;
  folderInode_ = folder.st_ino;
}

// The regular file the output is to replace, if the name has one now.
bool PendingFile::LookAtOldFile(struct stat& old) {
  if (fstatat(folderFd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) Fail(errno);
    return false;
  }
  if (S_ISDIR(old.st_mode)) Fail(EISDIR);
  // It became something else since it was looked at: leave it alone.
  if (!S_ISREG(old.st_mode)) Fail(EEXIST);
  existed_ = true;
  targetDevice_ = old.st_dev;
  targetInode_ = old.st_ino;
  return true;
}

void PendingFile::NoteOwnFile() {
  struct stat own {};
  if (fstat(fd_, &own) != 0) Fail(errno);
  ownDevice_ = own.st_dev;
  ownInode_ = own.st_ino;
}

// The new file takes the old one's owner and group where the process may
// set them, as `sed -i` and `install -p` do: root keeps a file its owner
// can still read, a user may give it any group of theirs. Where it may not,
// the new file stays the process's own. The mode comes after: a change of
// owner may clear bits of it.
void PendingFile::KeepOwnerAndMode(const struct stat& old) {
  if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] const int ignored = fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
  }
  if (fchmod(fd_, old.st_mode & 0777) != 0) Fail(errno);
}

PendingFile::~PendingFile() { CloseAll(); }

void PendingFile::CloseAll() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!tempName_.empty()) unlinkat(folderFd_, tempName_.c_str(), 0);
  ReleaseTemporaryName();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (folderFd_ >= 0) close(folderFd_);
  folderFd_ = -1;
}

void PendingFile::ReleaseTemporaryName() {
  tempName_.clear();
  FreeSlot(slot_);
  slot_ = -1;
}

void PendingFile::StartInPlace() {
  // Opened without O_TRUNC or O_CREAT: a device or FIFO is written as it is.
  fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) Fail(errno);
  struct stat entry {};
  if (fstat(fd_, &entry) != 0) Fail(errno);
  // A regular file put there since it was looked at must not be written over.
  if (S_ISREG(entry.st_mode) || S_ISDIR(entry.st_mode)) Fail(EEXIST);
  route_ = Route::InPlace;
  targetDevice_ = entry.st_dev;
  targetInode_ = entry.st_ino;
  OpenStream();
}

void PendingFile::UseNamedTemporaryFiles(bool named) { namedTemporaryFiles = named; }

void PendingFile::CreateTemporary() {
  if (!namedTemporaryFiles) fd_ = openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    // Linking it in later goes through /proc; without /proc use a name.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (access(self.c_str(), F_OK) == 0) {
      unnamed_ = true;
      return;
    }
    close(fd_);
    fd_ = -1;
  } else if (!namedTemporaryFiles && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    Fail(errno);
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    if (TryNamedTemporary(attempt)) return;
  }
  Fail(EEXIST);
}

// A hidden name in the target's folder, so the final rename stays on one
// file system and a tool watching the folder skips it. False if taken.
bool PendingFile::TryNamedTemporary(int attempt) {
  const std::string name = TemporaryName(attempt);
  // Listed for the signal handler before the file exists, so that no
  // moment leaves a created file unlisted.
  slot_ = TakeSlot(folderFd_, name);
  if (slot_ < 0) Fail(EMFILE);
  tempName_ = name;
  fd_ = openat(folderFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ >= 0) return true;
  const int error = errno;
  ReleaseTemporaryName();
  if (error != EEXIST) Fail(error);
  return false;
}

ssize_t PendingFile::CookieWrite(void* cookie, const char* data, std::size_t size) {
  auto* file = static_cast<PendingFile*>(cookie);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = write(file->fd_, data + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (!file->writeError_) file->writeError_ = written < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  file->bytes_ += done;
  // The disk starts taking what is written while the rest is still being
  // made, a few megabytes at a time, and the fsync before the rename has
  // only the last of them to wait for. This only starts the writing; pages
  // already on their way are skipped.
  if (file->route_ != Route::InPlace && file->bytes_ - file->syncedBytes_ >= kSyncStep) {
    file->syncedBytes_ = file->bytes_;
    sync_file_range(file->fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  return static_cast<ssize_t>(done);
}

int PendingFile::CookieSeek(void* cookie, off64_t* offset, int whence) {
  auto* file = static_cast<PendingFile*>(cookie);
  const off64_t at = lseek64(file->fd_, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

// A stream over the descriptor that keeps the reason of a failed write, so
// the message can say "File too large" or "No space left on device".
void PendingFile::OpenStream() {
  cookie_io_functions_t functions{};
  functions.write = CookieWrite;
  functions.seek = CookieSeek;
  file_ = fopencookie(this, "wb", functions);
  if (!file_) Fail(errno ? errno : ENOMEM);
  // The stream's own buffer would be a few kilobytes whatever size is asked.
  buffer_ = std::make_unique_for_overwrite<char[]>(kStreamBuffer);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kStreamBuffer);
}

void PendingFile::Close() {
  if (state_ != State::Writing) {
    if (state_ == State::Failed) Fail(writeError_ ? writeError_ : EBADF);
    return;
  }
  // Whatever happens now, the stream is gone: only a success moves on.
  state_ = State::Failed;
  const bool flushFailed = std::fflush(file_) != 0;
  const bool streamFailed = std::ferror(file_) != 0;
  std::fclose(file_);
  file_ = nullptr;
  if (writeError_) Fail(writeError_);
  if (flushFailed || streamFailed) Fail(EIO);
  if (route_ == Route::InPlace) {
    const int result = close(fd_);
    fd_ = -1;
    if (result != 0 && errno != EINTR) Fail(errno);
  } else {
    // On disk before it takes the name, so a crash leaves the old file or the new one.
    if (fsync(fd_) != 0) Fail(errno);
    struct stat entry {};
    if (fstat(fd_, &entry) == 0) bytes_ = static_cast<std::uintmax_t>(entry.st_size);
  }
  state_ = State::Closed;
}

void PendingFile::FailWriting(const std::string& what) const {
  if (writeError_) Fail(writeError_);
  throw OutputError("cannot write " + path_ + ": " + what);
}

int PendingFile::LinkInto(const char* name) const {
  if (linkat(fd_, "", folderFd_, name, AT_EMPTY_PATH) == 0) return 0;
  // AT_EMPTY_PATH needs a capability most users lack; /proc needs none.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return linkat(AT_FDCWD, self.c_str(), folderFd_, name, AT_SYMLINK_FOLLOW);
}

void PendingFile::Commit() {
  Close();
  if (route_ == Route::InPlace || state_ == State::Committed) return;
  if (unnamed_) {
    CommitUnnamed();
  } else {
    CommitNamed();
  }
  state_ = State::Committed;
}

void PendingFile::CommitUnnamed() {
  if (route_ == Route::NeverReplace || !existed_) {
    // linkat never replaces: it fails if the name is taken.
    if (LinkInto(name_.c_str()) == 0) return;
    const int error = errno;
    if (error != EEXIST) Fail(error);
    if (route_ == Route::NeverReplace) {
      FailNameTaken();
    }
  }
  // Replacing: a hidden name first, then a rename over the target.
  for (int attempt = 0; tempName_.empty(); ++attempt) {
    if (attempt == kNameAttempts) Fail(EEXIST);
    const std::string name = TemporaryName(attempt);
    slot_ = TakeSlot(folderFd_, name);
    if (slot_ < 0) Fail(EMFILE);
    tempName_ = name;
    if (LinkInto(name.c_str()) == 0) break;
    const int error = errno;
    ReleaseTemporaryName();
    if (error != EEXIST) Fail(error);
  }
  CommitNamed();
}

void PendingFile::CommitNamed() {
  if (route_ == Route::NeverReplace) {
    int result = linkat(folderFd_, tempName_.c_str(), folderFd_, name_.c_str(), 0);
    if (result != 0 && errno != EEXIST) {
      // A file system without hard links may still rename without replacing.
      result = renameat2(folderFd_, tempName_.c_str(), folderFd_, name_.c_str(),
                         RENAME_NOREPLACE);
      if (result == 0) {
        ReleaseTemporaryName();
        return;
      }
    }
    if (result != 0) {
      const int error = errno;
      if (error == EEXIST) {
        FailNameTaken();
      }
      Fail(error);
    }
    unlinkat(folderFd_, tempName_.c_str(), 0);
  } else if (renameat(folderFd_, tempName_.c_str(), folderFd_, name_.c_str()) != 0) {
    Fail(errno);
  }
  // The name now belongs to the finished file: a signal must leave it alone.
  ReleaseTemporaryName();
}

void PendingFile::SyncFolder() const {
  if (folderFd_ >= 0) fsync(folderFd_);
}

bool PendingFile::SameFolder(const PendingFile& other) const {
  return folderFd_ >= 0 && other.folderFd_ >= 0 && folderDevice_ == other.folderDevice_ &&
         folderInode_ == other.folderInode_;
}

void PendingFile::Retract() {
  if (state_ != State::Committed || route_ != Route::NeverReplace) return;
  struct stat entry {};
  if (fstatat(folderFd_, name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
      entry.st_dev == ownDevice_ && entry.st_ino == ownInode_) {
    unlinkat(folderFd_, name_.c_str(), 0);
  }
  state_ = State::Closed;
}

bool PendingFile::SameTarget(const PendingFile& other) const {
  if (folderFd_ >= 0 && other.folderFd_ >= 0 && folderDevice_ == other.folderDevice_ &&
      folderInode_ == other.folderInode_ && name_ == other.name_) {
    return true;
  }
  const bool known = route_ == Route::InPlace || existed_;
  const bool otherKnown = other.route_ == Route::InPlace || other.existed_;
  return known && otherKnown && targetDevice_ == other.targetDevice_ &&
         targetInode_ == other.targetInode_;
}

void PendingFile::FailNameTaken() const {
  throw NameTakenError("cannot write " + path_ + ": the name is taken", path_);
}

void PendingFile::Fail(int error) const {
  throw OutputError("cannot write " + (path_.empty() ? std::string("''") : path_) + ": " +
                    std::strerror(error));
}
