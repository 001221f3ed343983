// Where a saved landscape goes and under which names.
#include "SaveLandscape.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "LandscapeFiles.h"
#include "LandscapeLink.h"
#include "PendingFile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveFolder = "Markvidd";
constexpr int kMaxSuffix = 10000;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

fs::path HomeFolder() {
  std::string home = Environment("HOME");
  if (home.empty()) {
    // As the shell would: the account's home folder.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
      home = found->pw_dir;
    }
  }
  if (home.empty()) throw std::runtime_error("no home folder (HOME is not set)");
  return home;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (file) text << file.rdbuf();
  return text.str();
}

// Flushes the folder's list of entries to disk.
void SyncFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Makes the folder and each missing one above it, outermost first. A folder
// just made lives only in its parent's entries, which are synced before the
// next step: a crash after a save must not take away the folder of files
// already synced into it.
void MakeFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat entry {};
    if (stat(at.c_str(), &entry) == 0) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (mkdir(at->c_str(), 0777) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot make " + folder.string() + ": " +
                               std::generic_category().message(errno));
    }
    SyncFolder(at->has_parent_path() ? at->parent_path() : fs::path("."));
  }
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw std::runtime_error("cannot make " + folder.string() + ": " +
                             std::generic_category().message(ENOTDIR));
  }
}

}  // namespace

void RemoveUnfinishedSavesOnSignals() {
  constexpr int kClosing[] = {SIGINT, SIGTERM};
  struct sigaction kept[std::size(kClosing)] {};
  for (std::size_t i = 0; i < std::size(kClosing); ++i) sigaction(kClosing[i], nullptr, &kept[i]);
  RemovePendingFilesOnSignals();
  for (std::size_t i = 0; i < std::size(kClosing); ++i) {
    if (kept[i].sa_handler != SIG_DFL) sigaction(kClosing[i], &kept[i], nullptr);
  }
}

std::optional<fs::path> PicturesDirFrom(std::string_view userDirs, const fs::path& home) {
  constexpr std::string_view kKey = "XDG_PICTURES_DIR";
  constexpr std::string_view kHome = "$HOME";
  std::optional<fs::path> found;
  std::size_t start = 0;
  while (start <= userDirs.size()) {
    std::size_t end = userDirs.find('\n', start);
    if (end == std::string_view::npos) end = userDirs.size();
    std::string_view line = userDirs.substr(start, end - start);
    start = end + 1;

    const auto skipBlanks = [&line] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipBlanks();
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    skipBlanks();
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);

    bool relative = false;
    if (line.starts_with(kHome) &&
        (line.size() == kHome.size() || line[kHome.size()] == '/' || line[kHome.size()] == '"')) {
      relative = true;
      line.remove_prefix(kHome.size());
    } else if (!line.starts_with('/')) {
      continue;
    }
    // Up to the closing quote; a backslash keeps the next character as it is.
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    if (!closed) continue;
    if (relative) {
      while (value.starts_with('/')) value.erase(0, 1);
      found = value.empty() ? home : home / value;
    } else {
      found = fs::path(value);
    }
  }
  return found;
}

fs::path PicturesFolder() {
  const fs::path home = HomeFolder();
  // The base folder must be absolute; a relative one is ignored.
  fs::path config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || !config.is_absolute()) config = home / ".config";
  if (auto dir = PicturesDirFrom(ReadFile(config / "user-dirs.dirs"), home)) return *dir;
  return home / "Pictures";
}

SavedLandscape SaveLandscape(float seed, float ClickY, const fs::path& picturesFolder) {
  const fs::path folder = picturesFolder / kSaveFolder;
  MakeFolders(folder);

  const std::string base = LandscapeFileStem(seed, ClickY);
  for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
    const std::string stem = suffix == 1 ? base : base + "-" + std::to_string(suffix);
    const fs::path picture = folder / (stem + std::string(kPictureEnding));
    const fs::path heightmap = folder / (stem + std::string(kHeightmapEnding));
    LandscapeRequest request;
    request.Seed = seed;
    request.ClickY = ClickY;
    LandscapeOutputs outputs;
    outputs.Png = picture.string();
    outputs.HeightmapPng = heightmap.string();
    try {
      // Each file goes in place only while its name is free; a taken name
      // leaves nothing of the pair behind, and the next suffix is tried.
      WriteLandscapeFiles(request, outputs, [](const std::string&) {}, ExistingFile::Keep);
    } catch (const NameTakenError&) {
      continue;
    }
    return {picture.filename().string(), {picture.string(), heightmap.string()}};
  }
  throw std::runtime_error("no free name for " + base + std::string(kPictureEnding) + " in " + folder.string());
}
