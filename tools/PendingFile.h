// PendingFile: an output file written under a temporary name in its final
// folder and renamed into place only once complete, so that a failed run
// never leaves a partial file behind.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

// A file that cannot be created, written or renamed; the message names it.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes SIGINT, SIGTERM and SIGHUP remove every temporary file still pending
// before the process ends as the signal would end it, and lets a closed
// stderr or stdout (SIGPIPE) fail those writes instead of killing the run.
void RemovePendingFilesOnSignals();

class PendingFile {
 public:
  // Creates the temporary file beside `path`; throws OutputError.
  explicit PendingFile(std::string path);
  // Removes the temporary file unless it was committed.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& Path() const { return path_; }
  std::FILE* Stream() const { return file_; }
  // Flushes and closes the temporary file; any write error so far throws.
  void Close();
  // Renames the closed temporary file to its path; throws OutputError.
  void Commit();

 private:
  [[noreturn]] void Fail(int error) const;

  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
  int slot_ = -1;  // in the table the signal handler cleans up
};
