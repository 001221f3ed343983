// Rendering a landscape and writing its files, shared by the tool and the window.
#include "LandscapeFiles.h"

#include <sys/resource.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "LandscapeStream.h"
#include "Parallel.h"

namespace {

constexpr std::uintmax_t kMebibyte = 1 << 20;
// The address space the C library may reserve for each thread's own heap
// (glibc: 64 MiB on 64-bit systems), besides its stack. It is only reserved,
// but a limit on address space (ulimit -v) counts it.
constexpr std::uintmax_t kThreadHeapBytes = std::uintmax_t{64} << 20;

std::uintmax_t MebibytesOf(std::uintmax_t bytes) { return (bytes + kMebibyte - 1) / kMebibyte; }

// What a render that ran out of memory needs: its grids and picture and,
// under a limit on address space, what its threads reserve, which for a small
// landscape on many threads is by far the most.
std::string MemoryNeed(const LandscapeRequest& request, bool withPicture) {
  const std::uintmax_t grids = RenderMemoryBytes(request.Width, request.Height, withPicture);
  std::string text = "not enough memory for a " + std::to_string(request.Width) + "x" +
                     std::to_string(request.Height) + " landscape: it needs about " +
                     std::to_string(MebibytesOf(grids)) + " MiB";
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return text;
  const int threads = ParallelThreads();
  if (threads > 1) {
    const std::uintmax_t stack =
        tbb::global_control::active_value(tbb::global_control::thread_stack_size);
    text += ", and each of its " + std::to_string(threads - 1) + " other threads up to " +
            std::to_string(MebibytesOf(stack + kThreadHeapBytes)) + " MiB of address space";
  }
  text += ", where " + std::to_string(limit.rlim_cur / kMebibyte) + " MiB are allowed (ulimit -v)";
  if (threads > 1) text += "; fewer threads need less";
  return text;
}

// One requested output: its pending file and what it holds.
struct Output {
  std::unique_ptr<PendingFile> file;
  StreamedKind kind;
  bool done = false;  // written and closed
};

std::string Listed(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
  return text;
}

// Which outputs are written so far and which are not, for the end of an
// error message.
class Outcome {
 public:
  explicit Outcome(const LandscapeOutputs& outputs) {
    for (const std::string* path : {&outputs.Png, &outputs.Heights, &outputs.HeightmapPng,
                                    &outputs.R16, &outputs.Exr, &outputs.NormalMap}) {
      if (!path->empty()) notWritten_.push_back(*path);
    }
  }

  void Written(const PendingFile& file) {
    written_.push_back({file.Path(), file.Bytes()});
    std::erase(notWritten_, file.Path());
  }
  // A device or FIFO has taken its bytes and cannot take them back, even
  // when another file fails.
  void WrittenInPlace(const std::vector<Output>& files) {
    for (const Output& output : files) {
      if (output.done && output.file->InPlace()) Written(*output.file);
    }
  }
  // The names were given back: none of the set is left.
  void NoneWritten() { written_.clear(); }

  const std::vector<WrittenFile>& Files() const { return written_; }

  std::string Report() const {
    if (written_.empty()) return "; no file written";
    std::vector<std::string> paths;
    for (const WrittenFile& file : written_) paths.push_back(file.Path);
    std::string report = "; written: " + Listed(paths);
    if (!notWritten_.empty()) report += "; not written: " + Listed(notWritten_);
    return report;
  }

 private:
  std::vector<WrittenFile> written_;
  std::vector<std::string> notWritten_;
};

// Every requested output with its temporary file, in the order they are put
// in place. Made before any work, so that a path that cannot be written
// fails before it.
std::vector<Output> PlanFiles(const LandscapeOutputs& outputs, ExistingFile existing) {
  const struct {
    const std::string& path;
    StreamedKind kind;
  } kinds[] = {
      {outputs.Png, StreamedKind::Png},
      {outputs.Heights, StreamedKind::Heights},
      {outputs.HeightmapPng, StreamedKind::HeightmapPng},
      {outputs.R16, StreamedKind::R16},
      {outputs.Exr, StreamedKind::Exr},
      {outputs.NormalMap, StreamedKind::NormalMap},
  };
  std::vector<Output> files;
  for (const auto& kind : kinds) {
    if (kind.path.empty()) continue;
    files.push_back({std::make_unique<PendingFile>(kind.path, existing), kind.kind});
  }
  // The later of two outputs onto one file would silently take its place.
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (files[i].file->SameTarget(*files[j].file)) {
        throw OutputError("two outputs name the same file: " + files[i].file->Path() + " and " +
                          files[j].file->Path());
      }
    }
  }
  return files;
}

// Makes the landscape and writes every file as its rows come (see
// LandscapeStream.h), then closes them all at once, each fsync'd. A writer
// that failed leaves the others to finish; the first failure, in the order
// of the outputs, is thrown once every file has ended, naming its file.
void RenderAndWrite(const LandscapeRequest& request, std::vector<Output>& files,
                    const StatusSink& PutText, const WritingSink& writing) {
  std::vector<StreamedOutput> streamed;
  for (const Output& output : files) streamed.push_back({output.kind, output.file->Stream(), {}});
  StreamLandscape({request.Width, request.Height, request.Seed, request.ClickY, request.Octaves, 0},
                  streamed, PutText);
  if (writing) {
    std::vector<std::string> paths;
    for (const Output& output : files) paths.push_back(output.file->Path());
    writing(paths);
  }
  std::vector<std::exception_ptr> failures(files.size());
  ParallelEach(0, static_cast<int>(files.size()), [&](int i) {
    Output& output = files[i];
    try {
      if (streamed[i].failure) {
        try {
          std::rethrow_exception(streamed[i].failure);
        } catch (const std::runtime_error& e) {
          output.file->FailWriting(e.what());
        }
      }
      output.file->Close();
      output.done = true;
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Flushes, when it ends, the entries of the files put in place, once for
// each folder: one fsync takes every entry of its folder to disk.
class FolderSync {
 public:
  void Add(const PendingFile& file) { files_.push_back(&file); }
  ~FolderSync() {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      bool synced = false;
      for (std::size_t j = 0; j < i && !synced; ++j) synced = files_[i]->SameFolder(*files_[j]);
      if (!synced) files_[i]->SyncFolder();
    }
  }

 private:
  std::vector<const PendingFile*> files_;
};

// All files are complete. Each is put in place in turn, with signals held
// back; one that fails leaves those before it in place: they are whole, and
// the old files they replaced are gone. The folders of those put in place
// are fsync'd, whether or not all of them got there.
void PutInPlace(std::vector<Output>& files, Outcome& outcome) {
  const SignalsHeld held;
  FolderSync sync;
  try {
    for (Output& output : files) {
      if (output.file->InPlace()) continue;
      output.file->Commit();
      sync.Add(*output.file);
      outcome.Written(*output.file);
    }
  } catch (const NameTakenError&) {
    // Only names that were free were taken: give them back.
    for (Output& output : files) output.file->Retract();
    outcome.NoneWritten();
    throw;
  }
}

// How long the threads have to gather; a machine too busy to start them in
// that time only does without the early check.
constexpr std::chrono::milliseconds kThreadsGather{1000};

// Starts every thread the parallel loops may use now and waits until each
// has taken a task, so that they exist before the work: a thread that cannot
// be started fails here, not halfway through. Once started, the library
// keeps them for the loops that follow.
void StartThreads() {
  const int threads = ParallelThreads();
  if (threads <= 1) return;
  std::atomic<int> arrived = 0;
  const auto deadline = std::chrono::steady_clock::now() + kThreadsGather;
  try {
    // One task a thread: each waits for all, so none can take two.
    tbb::parallel_for(
        tbb::blocked_range<int>(0, threads, 1),
        [&](const tbb::blocked_range<int>&) {
          ++arrived;
          while (arrived < threads && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
          }
        },
        tbb::simple_partitioner());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw ThreadError(ThreadErrorText(e.what()));
  }
}

}  // namespace

std::string ThreadErrorText(const std::string& reason) {
  return "cannot start a thread for the render: " + reason;
}

std::uintmax_t RenderMemoryBytes(int width, int height, bool withPicture) {
  return StreamMemoryBytes(width, height, withPicture);
}

std::vector<WrittenFile> WriteLandscapeFiles(const LandscapeRequest& request,
                                             const LandscapeOutputs& outputs,
                                             const StatusSink& PutText, ExistingFile existing,
                                             const WritingSink& writing) {
  CheckRenderSize(request.Width, request.Height);
  // Held from the start of the threads to the end: a limit lifted while
  // work is still asked for would start more threads after all.
  const ThreadLimit limit(request.Threads);
  Outcome outcome(outputs);
  try {
    StartThreads();
    std::vector<Output> files = PlanFiles(outputs, existing);
    try {
      RenderAndWrite(request, files, PutText, writing);
    } catch (...) {
      outcome.WrittenInPlace(files);
      throw;
    }
    outcome.WrittenInPlace(files);
    PutInPlace(files, outcome);
  } catch (const NameTakenError& e) {
    throw NameTakenError(e.what() + outcome.Report(), e.Path());
  } catch (const OutputError& e) {
    throw OutputError(e.what() + outcome.Report());
  } catch (const std::bad_alloc&) {
    throw MemoryError(MemoryNeed(request, !outputs.Png.empty()) + outcome.Report());
  }
  return outcome.Files();
}
