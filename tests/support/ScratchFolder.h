// ScratchFolder: a folder of a test's own under the test framework's
// temporary folder, for tests that write files.
#pragma once

#include <filesystem>
#include <string>

class ScratchFolder {
 public:
  // Makes a new, empty folder named after `prefix` and a random suffix.
  // Throws std::runtime_error when it cannot be made.
  explicit ScratchFolder(const std::string& prefix);
  // Removes the folder and all in it, unless Keep() was called (a failed
  // test keeps its files, such as _actual and _diff pictures, for a look).
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A path inside the folder.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  void Keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};
