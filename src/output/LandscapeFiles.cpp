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

#include "ExrWriter.h"
#include "FlyView.h"
#include "HeightsFile.h"
#include "LandscapeMetadata.h"
#include "LandscapeStream.h"
#include "Parallel.h"
#include "PngWriter.h"

namespace {

// Bytes a pixel takes while the landscape is made (see RenderLandscape):
// Heights as doubles, and the picture's 32-bit pixel when there is one; the
// coloring pass keeps its slopes a row at a time, so they add nothing that
// grows with the area.
constexpr std::uintmax_t kHeightBytes = sizeof(double);
constexpr std::uintmax_t kPictureBytes = sizeof(std::uint32_t);
constexpr std::uintmax_t kMebibyte = 1 << 20;
// The address space the C library may reserve for each thread's own heap
// (glibc: 64 MiB on 64-bit systems), besides its stack. It is only reserved,
// but a limit on address space (ulimit -v) counts it.
constexpr std::uintmax_t kThreadHeapBytes = std::uintmax_t{64} << 20;

std::uintmax_t MebibytesOf(std::uintmax_t bytes) { return (bytes + kMebibyte - 1) / kMebibyte; }

// What a render that ran out of memory needs: its grids and picture and,
// under a limit on address space, what its threads reserve, which for a small
// landscape on many threads is by far the most.
std::string MemoryNeed(const LandscapeRequest& request, bool withPicture, bool streamed) {
  const std::uintmax_t grids = streamed ? StreamMemoryBytes(request.Width, request.Height, withPicture)
                                        : RenderMemoryBytes(request.Width, request.Height, withPicture);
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

// What the writers write from: the heights once Generate has made them,
// the picture once the coloring pass has, and the metadata of each file,
// known with the heights' mapping before their writers start.
struct Landscape {
  Grid Heights;
  PixelView picture;
  HeightMapping mapping;
  FileMetadata picturePng, heightmapPng, exr, normalMapPng;
  std::string settingsJson;
  float ClickY = 0;  // the click the picture was coloured with
  FileMetadata viewPng;
};

// The files' metadata: each PNG's and EXR's command writes that file by
// its own name (with the EXR's compression where it is not the default);
// the JSON's, every output of the set.
void DescribeFiles(const LandscapeRequest& request, const LandscapeOutputs& outputs,
                   Landscape& landscape) {
  const auto withCompression = [&](std::vector<CommandOutput>& list) {
    if (outputs.Compression != ExrCompression::Zip) {
      list.push_back({"--exr-compression", ExrCompressionName(outputs.Compression)});
    }
  };
  const auto own = [&](const char* option, const std::string& path) {
    std::vector<CommandOutput> list = {{option, FileNameOf(path)}};
    if (&path == &outputs.Exr) withCompression(list);
    return MetadataOf(request, landscape.mapping, list);
  };
  landscape.picturePng = own("--png", outputs.Png);
  landscape.heightmapPng = own("--heightmap-png", outputs.HeightmapPng);
  landscape.exr = own("--exr", outputs.Exr);
  landscape.normalMapPng = own("--normal-map", outputs.NormalMap);
  // The view's command names its camera, and its size where it is not the window's.
  std::vector<CommandOutput> view = {{"--view", FileNameOf(outputs.View)},
                                     {"--camera", CameraText(outputs.Camera)}};
  if (outputs.ViewWidth != kDrawingSide || outputs.ViewHeight != kDrawingSide) {
    view.push_back({"--view-size",
                    std::to_string(outputs.ViewWidth) + "x" + std::to_string(outputs.ViewHeight)});
  }
  landscape.viewPng = MetadataOf(request, landscape.mapping, view);
  std::vector<CommandOutput> all;
  const std::pair<const char*, const std::string*> options[] = {
      {"--png", &outputs.Png},       {"--heights", &outputs.Heights},
      {"--heightmap-png", &outputs.HeightmapPng}, {"--r16", &outputs.R16},
      {"--exr", &outputs.Exr},       {"--normal-map", &outputs.NormalMap},
      {"--metadata", &outputs.Metadata}};
  for (const auto& [option, path] : options) {
    if (path->empty()) continue;
    all.push_back({option, FileNameOf(*path)});
    if (path == &outputs.Exr) withCompression(all);
  }
  landscape.settingsJson = LandscapeJson(request, landscape.mapping, RenderCommand(request, all));
}

void WriteText(std::FILE* file, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    throw std::runtime_error("writing failed");
  }
}

// The fly view of the landscape, the window's frame of the same pose.
void WriteViewPng(std::FILE* file, const Landscape& landscape, const LandscapeOutputs& outputs) {
  FlyView view;
  view.SetLandscape(landscape.Heights, landscape.ClickY, landscape.picture);
  MemoryPicture frame(outputs.ViewWidth, outputs.ViewHeight, 0);
  view.Draw(outputs.Camera, PixelsOf(frame.Dc()));
  WriteRgbPng(file, PixelsOf(frame.Dc()), landscape.viewPng);
}

using Writer = std::function<void(std::FILE*)>;

// One requested output: its pending file and how it is written.
struct Output {
  std::unique_ptr<PendingFile> file;
  Writer write;
  bool needsPicture = false;
  // How it is streamed (see StreamAndWrite), and its metadata there.
  std::optional<StreamedKind> streamed;
  const FileMetadata* metadata = nullptr;
  bool done = false;  // written and closed
};

// Runs a writer on a pending file, naming the file in any failure.
void WriteTo(PendingFile& file, const Writer& write) {
  try {
    write(file.Stream());
  } catch (const std::runtime_error& e) {
    file.FailWriting(e.what());
  }
  file.Close();
}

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
                                    &outputs.R16, &outputs.Exr, &outputs.NormalMap,
                                    &outputs.Metadata, &outputs.View}) {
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
std::vector<Output> PlanFiles(const LandscapeRequest& request, const LandscapeOutputs& outputs,
                              ExistingFile existing, const Landscape& landscape) {
  const Landscape& l = landscape;
  const double relief = request.Look.Relief;
  const ExrCompression compression = outputs.Compression;
  const struct {
    const std::string& path;
    Writer write;
    bool needsPicture;
    std::optional<StreamedKind> streamed;
    const FileMetadata* metadata;
  } kinds[] = {
      {outputs.Png, [&l](std::FILE* f) { WriteRgbPng(f, l.picture, l.picturePng); }, true,
       StreamedKind::Png, &l.picturePng},
      {outputs.Heights, [&l](std::FILE* f) { WriteHeightsRaw(f, l.Heights); }, false,
       StreamedKind::Heights, nullptr},
      {outputs.HeightmapPng,
       [&l](std::FILE* f) { WriteHeightmapPng(f, l.Heights, l.mapping, l.heightmapPng); }, false,
       StreamedKind::HeightmapPng, &l.heightmapPng},
      {outputs.R16, [&l](std::FILE* f) { WriteHeightsR16(f, l.Heights, l.mapping); }, false,
       StreamedKind::R16, nullptr},
      {outputs.Exr, [&l, compression](std::FILE* f) { WriteHeightsExr(f, l.Heights, compression, l.exr); },
       false, StreamedKind::Exr, &l.exr},
      {outputs.NormalMap,
       [&l, relief](std::FILE* f) { WriteNormalMapPng(f, l.Heights, relief, l.normalMapPng); }, false,
       StreamedKind::NormalMap, &l.normalMapPng},
      {outputs.Metadata, [&l](std::FILE* f) { WriteText(f, l.settingsJson + "\n"); }, false, {},
       nullptr},
      {outputs.View, [&l, &outputs](std::FILE* f) { WriteViewPng(f, l, outputs); }, true, {},
       nullptr},
  };
  std::vector<Output> files;
  for (const auto& kind : kinds) {
    if (kind.path.empty()) continue;
    files.push_back({std::make_unique<PendingFile>(kind.path, existing), kind.write,
                     kind.needsPicture, kind.streamed, kind.metadata});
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

// Every writer has ended before the grids and files it uses go away. Once
// they are known to have ended, the arena is not entered again.
struct WaitForWriters {
  tbb::task_arena& arena;
  tbb::task_group& writers;
  bool ended = false;
  ~WaitForWriters() {
    if (ended) return;
    arena.execute([&] {
      try {
        writers.wait();
      } catch (...) {
      }
    });
  }
};

// Renders the landscape and writes the files at the same time, each by its
// own task: those of the heights while the picture is still being colored,
// the picture after. The PNG writers share out their bands among the
// threads left. Returns, or throws the first failure, once every writer has
// ended.
void RenderAndWrite(const LandscapeRequest& request, const LandscapeOutputs& outputs,
                    std::vector<Output>& files, Landscape& landscape, const StatusSink& PutText,
                    const WritingSink& writing) {
  // Made only for a picture among the outputs; it outlives the writers.
  std::optional<MemoryPicture> memoryPicture;
  // The writers have an arena of their own, so that a thread waiting for
  // the coloring pass's bands never takes up a whole file instead.
  tbb::task_arena arena;
  tbb::task_group writers;
  WaitForWriters waitForWriters{arena, writers};
  const auto start = [&](bool withPicture) {
    arena.execute([&] {
      for (Output& output : files) {
        if (output.needsPicture != withPicture) continue;
        writers.run([&output] {
          WriteTo(*output.file, output.write);
          output.done = true;
        });
      }
    });
  };

  InterpolationState interpolation;
  RandomSource random;
  // The mapping and the files' metadata are known before the heights'
  // writers start.
  const auto heightsReady = [&] {
    if (request.Normalize) landscape.mapping = FieldMapping(landscape.Heights);
    DescribeFiles(request, outputs, landscape);
    start(false);
  };
  if (std::any_of(files.begin(), files.end(), [](const Output& o) { return o.needsPicture; })) {
    memoryPicture.emplace(request.Width, request.Height);
    RenderLandscapeInto(landscape.Heights, request.Width, request.Height, request.Seed,
                        request.ClickY, interpolation, random, memoryPicture->Dc(), PutText,
                        request.Octaves, request.Threads, [&](const Grid&) { heightsReady(); },
                        request.Look);
    landscape.picture = PixelsOf(memoryPicture->Dc());
    start(true);
  } else {
    GenerateLandscapeInto(landscape.Heights, request.Width, request.Height, request.Seed,
                          interpolation, random, PutText, request.Octaves, request.Threads,
                          request.Look);
    heightsReady();
  }
  if (writing) {
    std::vector<std::string> paths;
    for (const Output& output : files) paths.push_back(output.file->Path());
    writing(paths);
  }
  arena.execute([&] { writers.wait(); });
  waitForWriters.ended = true;
}

// Whether the landscape goes down the area slab by slab (StreamAndWrite)
// rather than through whole grids (RenderAndWrite): for every output but the
// fly view, which looks at the whole landscape.
bool Streams(const LandscapeRequest&, const LandscapeOutputs& outputs) {
  return outputs.View.empty();
}

// The streamed render: the mapping first (for --normalize, from a pass over
// the heights alone, never held), the files' metadata, then every file
// written as its rows come (see LandscapeStream.h) and closed at once, each
// fsync'd. A writer that failed leaves the others to finish; the first
// failure, in the order of the outputs, is thrown once every file has
// ended, naming its file.
void StreamAndWrite(const LandscapeRequest& request, const LandscapeOutputs& outputs,
                    std::vector<Output>& files, Landscape& landscape, const StatusSink& PutText,
                    const WritingSink& writing) {
  StreamRequest stream{request.Width, request.Height, request.Seed, request.ClickY,
                       request.Octaves, 0, request.Look, {}, outputs.Compression};
  if (request.Normalize) stream.Mapping = StreamedFieldMapping(stream);
  landscape.mapping = stream.Mapping;
  DescribeFiles(request, outputs, landscape);
  std::vector<StreamedOutput> streamed;
  std::vector<std::size_t> of;  // the file of each streamed output
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].streamed) continue;
    streamed.push_back({*files[i].streamed, files[i].file->Stream(), {},
                        files[i].metadata ? *files[i].metadata : FileMetadata{}});
    of.push_back(i);
  }
  StreamLandscape(stream, streamed, PutText);
  if (writing) {
    std::vector<std::string> paths;
    for (const Output& output : files) paths.push_back(output.file->Path());
    writing(paths);
  }
  std::vector<std::exception_ptr> failures(files.size());
  ParallelEach(0, static_cast<int>(files.size()), [&](int i) {
    Output& output = files[i];
    try {
      const auto at = std::find(of.begin(), of.end(), static_cast<std::size_t>(i));
      if (at == of.end()) {
        // Not streamed: the settings' text, known once the files are described.
        WriteTo(*output.file, output.write);
      } else {
        const std::exception_ptr failure = streamed[at - of.begin()].failure;
        if (failure) {
          try {
            std::rethrow_exception(failure);
          } catch (const std::runtime_error& e) {
            output.file->FailWriting(e.what());
          }
        }
        output.file->Close();
      }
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
  return static_cast<std::uintmax_t>(width) * static_cast<std::uintmax_t>(height) *
         (kHeightBytes + (withPicture ? kPictureBytes : 0));
}

std::vector<WrittenFile> WriteLandscapeFiles(const LandscapeRequest& request,
                                             const LandscapeOutputs& outputs,
                                             const StatusSink& PutText, ExistingFile existing,
                                             const WritingSink& writing) {
  CheckRenderSize(request.Width, request.Height);
  // Held from the start of the threads to the end: a limit lifted while
  // work is still asked for would start more threads after all.
  const ThreadLimit limit(request.Threads);
  Landscape landscape;
  landscape.ClickY = request.ClickY;
  Outcome outcome(outputs);
  try {
    StartThreads();
    std::vector<Output> files = PlanFiles(request, outputs, existing, landscape);
    try {
      if (Streams(request, outputs)) {
        StreamAndWrite(request, outputs, files, landscape, PutText, writing);
      } else {
        RenderAndWrite(request, outputs, files, landscape, PutText, writing);
      }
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
    throw MemoryError(MemoryNeed(request, !outputs.Png.empty(), Streams(request, outputs)) +
                      outcome.Report());
  }
  return outcome.Files();
}
