// PendingFile: one output file, written where no one sees it and put in
// place only once complete, so that a failed or killed run never leaves a
// partial file behind and never harms the file it was to replace.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

// A file that cannot be created, written or put in place; the message names it.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The output's name was taken (by a file, folder, link or device) and the
// file was to be put there only while the name is free. Path() is the name
// as given, so the caller can try another one.
class NameTakenError : public OutputError {
 public:
  NameTakenError(const std::string& message, std::string path)
      : OutputError(message), path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// What happens to a file that already has the output's name.
enum class ExistingFile {
  Replace,  // the complete new file takes its place; the old one keeps its mode
  Keep,     // it stays as it is, and the output fails with NameTakenError
};

// Makes every signal whose default action ends the process remove the
// temporary files still pending before the process ends as the signal would
// end it. SIGPIPE and SIGXFSZ are ignored instead, so that a closed pipe or a
// file-size limit fails the write that meets it and the run reports it. A
// signal the process inherited as ignored (nohup's SIGHUP, SIGINT and
// SIGQUIT of a background job) stays ignored.
void RemovePendingFilesOnSignals();

// While one lives, the signals RemovePendingFilesOnSignals handles wait, so a
// set of files is put in place as a whole; they arrive when it ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// A target that exists and is not a regular file (a character device, a
// FIFO, /dev/stdout on a pipe) is written in place: no temporary file, no
// rename. A symbolic link is followed: the file it points to is replaced and
// the link stays. A link of /proc to a file that has no name (/dev/fd/N of
// a deleted file or a memfd) is written through in place, after truncating. Any other target gets an unnamed temporary file in its
// folder (O_TMPFILE, so that even SIGKILL leaves nothing), or a short hidden
// temporary name there where the file system refuses unnamed files; either
// is fsync'd before it takes the target's name. Files may be written on
// several threads at once, one thread each; make and commit them on one.
//
// The constructor takes one of three routes: write in place (the device
// above), replace (ExistingFile::Replace, a regular file or a free name) or
// never replace (ExistingFile::Keep). Then the file moves through:
//
//   Writing --Close()--> Closed --Commit()--> Committed --Retract()--> Closed
//      |                                          (never replace only)
//      +-- a write, flush or fsync fails --> Failed
//
// Commit() closes a Writing file first; a Commit() that fails leaves it
// Closed. Until Committed the target is untouched, and the destructor
// removes the temporary file. A file written in place has nothing to put in
// place: Commit() only closes it.
class PendingFile {
 public:
  // For tests: true makes every PendingFile made afterwards take a hidden
  // temporary name, as on a file system that refuses unnamed files.
  static void UseNamedTemporaryFiles(bool named);

  // Opens the target's folder and creates the temporary file; throws
  // OutputError, and NameTakenError when `existing` is Keep and the name is taken.
  explicit PendingFile(std::string path, ExistingFile existing = ExistingFile::Replace);
  // Removes the temporary file unless it was committed.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The path as given.
  const std::string& Path() const { return path_; }
  std::FILE* Stream() const { return file_; }
  bool InPlace() const { return route_ == Route::InPlace; }
  // Whether both name one file: the same folder and name, or the same file
  // under another name (a hard link, a device).
  bool SameTarget(const PendingFile& other) const;

  // Flushes the stream, closes it and fsyncs the file; any write error so
  // far throws OutputError naming the file and the system's reason.
  void Close();
  // After a writer failed: throws OutputError with the system's reason for
  // the write that failed, or `what` when no write failed.
  [[noreturn]] void FailWriting(const std::string& what) const;
  // Puts the closed file in place (nothing to do when written in place);
  // throws OutputError, or NameTakenError when the name was taken meanwhile
  // and `existing` is Keep.
  void Commit();
  // Flushes the folder's entry for the committed file to disk.
  void SyncFolder() const;
  // Whether both are put in place in one folder, so that one SyncFolder
  // flushes both entries.
  bool SameFolder(const PendingFile& other) const;
  // Takes back a file committed under ExistingFile::Keep, if the name still
  // holds this file: the caller gives up the whole set of names.
  void Retract();
  // Bytes written so far.
  std::uintmax_t Bytes() const { return bytes_; }

 private:
  enum class Route { InPlace, Replace, NeverReplace };
  enum class State { Writing, Closed, Committed, Failed };

  [[noreturn]] void Fail(int error) const;
  [[noreturn]] void FailNameTaken() const;
  void StartInPlace();
  void StartReplacing();
  void StartThroughDescriptor(const struct stat& file);
  void StartNeverReplacing();
  void OpenFolder(const std::string& target);
  bool LookAtOldFile(struct stat& old);
  void NoteOwnFile();
  void KeepOwnerAndMode(const struct stat& old);
  void CreateTemporary();
  bool TryNamedTemporary(int attempt);
  int LinkInto(const char* name) const;
  void CommitUnnamed();
  void CommitNamed();
  void OpenStream();
  void ReleaseTemporaryName();
  void CloseAll();

  static ssize_t CookieWrite(void* cookie, const char* data, std::size_t size);
  static int CookieSeek(void* cookie, off64_t* offset, int whence);

  std::string path_;
  Route route_;
  State state_ = State::Writing;
  std::string folder_;  // the folder of the file after following links
  std::string name_;    // its name in that folder
  int folderFd_ = -1;
  int fd_ = -1;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // the stream's, which it uses until closed
  bool unnamed_ = false;    // O_TMPFILE: no name until committed
  std::string tempName_;    // the hidden name in the folder, while there is one
  int slot_ = -1;           // in the table the signal handler cleans up
  bool existed_ = false;    // a regular file had the name when the output began
  dev_t folderDevice_ = 0;
  ino_t folderInode_ = 0;
  dev_t targetDevice_ = 0;  // the existing file or device, when there is one
  ino_t targetInode_ = 0;
  dev_t ownDevice_ = 0;     // the new file
  ino_t ownInode_ = 0;
  int writeError_ = 0;      // errno of the first failed write
  std::uintmax_t bytes_ = 0;
  std::uintmax_t syncedBytes_ = 0;  // bytes_ when the disk was last asked to take them
};
