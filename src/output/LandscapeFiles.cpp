// Rendering a landscape and writing its files, shared by the tool and the window.
#include "LandscapeFiles.h"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <functional>
#include <utility>
#include <memory>
#include <new>
#include <stdexcept>

#include "ExrWriter.h"
#include "HeightsFile.h"
#include "LandscapeMetadata.h"
#include "Parallel.h"
#include "PngWriter.h"

namespace {

// Bytes a pixel takes while the landscape is made (see RenderLandscape):
// Heights as doubles and the picture's 32-bit pixel; the coloring pass keeps
// its slopes a row at a time, so they add nothing that grows with the area.
constexpr std::uintmax_t kBytesPerPixel = sizeof(double) + sizeof(std::uint32_t);
constexpr std::uintmax_t kMebibyte = 1 << 20;

// Runs a writer on a pending file, naming the file in any failure.
template <class Write>
void WriteTo(PendingFile& file, Write write) {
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

// What became of the set, for the end of an error message.
std::string SetReport(const std::vector<std::string>& written,
                      const std::vector<std::string>& notWritten) {
  if (written.empty()) return "; no file written";
  std::string report = "; written: " + Listed(written);
  if (!notWritten.empty()) report += "; not written: " + Listed(notWritten);
  return report;
}

}  // namespace

std::uintmax_t RenderMemoryBytes(int width, int height) {
  return static_cast<std::uintmax_t>(width) * static_cast<std::uintmax_t>(height) * kBytesPerPixel;
}

std::vector<WrittenFile> WriteLandscapeFiles(const LandscapeRequest& request,
                                             const LandscapeOutputs& outputs,
                                             const StatusSink& PutText, ExistingFile existing,
                                             const WritingSink& writing) {
  CheckRenderSize(request.Width, request.Height);
  // What the writers write from: the heights once Generate has made them,
  // the picture once the coloring pass has.
  Grid Heights;
  PixelView picture;
  // Known once the heights are made, before their writers start.
  HeightMapping mapping;
  FileMetadata picturePng, heightmapPng, exr, normalMapPng;
  std::string settingsJson;
  // Every output with its writer, in the order they are put in place.
  using Writer = std::function<void(std::FILE*)>;
  struct Kind {
    const std::string* path;
    Writer write;
    bool needsPicture;
  };
  const Kind kinds[] = {
      {&outputs.Png, [&](std::FILE* f) { WriteRgbPng(f, picture, picturePng); }, true},
      {&outputs.Heights, [&](std::FILE* f) { WriteHeightsRaw(f, Heights); }, false},
      {&outputs.HeightmapPng, [&](std::FILE* f) { WriteHeightmapPng(f, Heights, mapping, heightmapPng); }, false},
      {&outputs.R16, [&](std::FILE* f) { WriteHeightsR16(f, Heights, mapping); }, false},
      {&outputs.Exr, [&](std::FILE* f) { WriteHeightsExr(f, Heights, outputs.Compression, exr); },
       false},
      {&outputs.NormalMap,
       [&](std::FILE* f) { WriteNormalMapPng(f, Heights, request.Look.Relief, normalMapPng); },
       false},
      {&outputs.Metadata,
       [&](std::FILE* f) {
         const std::string text = settingsJson + "\n";
         if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
           throw std::runtime_error("writing failed");
         }
       },
       false},
  };
  // Each file's command writes that file by its own name; the JSON's, all.
  const auto DescribeFiles = [&] {
    const auto own = [&](const char* option, const std::string& path) {
      std::vector<CommandOutput> list = {{option, FileNameOf(path)}};
      if (&path == &outputs.Exr && outputs.Compression != ExrCompression::Zip) {
        list.push_back({"--exr-compression", ExrCompressionName(outputs.Compression)});
      }
      return MetadataOf(request, mapping, list);
    };
    picturePng = own("--png", outputs.Png);
    heightmapPng = own("--heightmap-png", outputs.HeightmapPng);
    exr = own("--exr", outputs.Exr);
    normalMapPng = own("--normal-map", outputs.NormalMap);
    std::vector<CommandOutput> all;
    const std::pair<const char*, const std::string*> options[] = {
        {"--png", &outputs.Png},           {"--heights", &outputs.Heights},
        {"--heightmap-png", &outputs.HeightmapPng}, {"--r16", &outputs.R16},
        {"--exr", &outputs.Exr},           {"--normal-map", &outputs.NormalMap},
        {"--metadata", &outputs.Metadata}};
    for (const auto& [option, path] : options) {
      if (!path->empty()) all.push_back({option, FileNameOf(*path)});
      if (path == &outputs.Exr && !path->empty() && outputs.Compression != ExrCompression::Zip) {
        all.push_back({"--exr-compression", ExrCompressionName(outputs.Compression)});
      }
    }
    settingsJson = LandscapeJson(request, mapping, RenderCommand(request, all));
  };
  std::vector<std::unique_ptr<PendingFile>> pending;
  std::vector<PendingFile*> files;  // in the order they are put in place
  std::vector<WrittenFile> written;
  std::vector<std::string> notWritten;
  for (const Kind& kind : kinds) {
    if (!kind.path->empty()) notWritten.push_back(*kind.path);
  }
  const auto markWritten = [&](const PendingFile& file) {
    written.push_back({file.Path(), file.Bytes()});
    std::erase(notWritten, file.Path());
  };

  try {
    // Temporary files first: a path that cannot be written fails before any work.
    struct Job {
      PendingFile* file;
      const Kind* kind;
      bool done = false;
    };
    std::vector<Job> jobs;
    for (const Kind& kind : kinds) {
      if (kind.path->empty()) continue;
      pending.push_back(std::make_unique<PendingFile>(*kind.path, existing));
      files.push_back(pending.back().get());
      jobs.push_back({files.back(), &kind});
    }
    // The later of two outputs onto one file would silently take its place.
    for (std::size_t i = 0; i < files.size(); ++i) {
      for (std::size_t j = i + 1; j < files.size(); ++j) {
        if (files[i]->SameTarget(*files[j])) {
          throw OutputError("two outputs name the same file: " + files[i]->Path() + " and " +
                            files[j]->Path());
        }
      }
    }

    // A device or FIFO has taken its bytes and cannot take them back, even
    // when another file fails.
    const auto markInPlace = [&] {
      for (const Job& job : jobs) {
        if (job.done && job.file->InPlace()) markWritten(*job.file);
      }
    };
    {
      const ThreadLimit limit(request.Threads);
      // The files are written at the same time, each by its own task: those
      // of the heights while the picture is still being colored, the picture
      // after. The PNG writers share out their bands among the threads left.
      // The writers have an arena of their own, so that a thread waiting
      // for the coloring pass's bands never takes up a whole file instead.
      tbb::task_arena arena;
      tbb::task_group writers;
      // Every writer has ended before the grids and files it uses go away.
      // Once they are known to have ended, the arena is not entered again.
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
      } waitForWriters{arena, writers};
      const auto start = [&](bool withPicture) {
        arena.execute([&] {
          for (Job& job : jobs) {
            if (job.kind->needsPicture != withPicture) continue;
            writers.run([&job] {
              WriteTo(*job.file, job.kind->write);
              job.done = true;
            });
          }
        });
      };

      MemoryPicture memoryPicture(request.Width, request.Height);
      InterpolationState interpolation;
      RandomSource random;
      RenderLandscapeInto(Heights, request.Width, request.Height, request.Seed, request.ClickY, interpolation,
                          random, memoryPicture.Dc(), PutText, request.Octaves, request.Threads,
                          [&](const Grid&) {
                            if (request.Normalize) mapping = FieldMapping(Heights);
                            DescribeFiles();
                            start(false);
                          },
                          request.Look);
      picture = PixelsOf(memoryPicture.Dc());
      start(true);
      if (writing) {
        std::vector<std::string> paths;
        for (const PendingFile* file : files) paths.push_back(file->Path());
        writing(paths);
      }
      try {
        arena.execute([&] { writers.wait(); });
        waitForWriters.ended = true;
      } catch (...) {
        markInPlace();
        throw;
      }
    }
    markInPlace();

    // All files are complete. Each is put in place in turn; one that fails
    // leaves those before it in place: they are whole, and the old files
    // they replaced are gone.
    {
      const SignalsHeld held;
      try {
        for (PendingFile* file : files) {
          if (file->InPlace()) continue;
          file->Commit();
          markWritten(*file);
        }
      } catch (const NameTakenError&) {
        // Only names that were free were taken: give them back.
        for (PendingFile* file : files) file->Retract();
        written.clear();
        throw;
      }
      // Once a folder: its entries for every file went to disk with the first.
      for (std::size_t i = 0; i < files.size(); ++i) {
        bool synced = false;
        for (std::size_t j = 0; j < i && !synced; ++j) synced = files[i]->SameFolder(*files[j]);
        if (!synced) files[i]->SyncFolder();
      }
    }
  } catch (const NameTakenError& e) {
    throw NameTakenError(e.what() + SetReport({}, {}), e.Path());
  } catch (const OutputError& e) {
    std::vector<std::string> paths;
    for (const WrittenFile& file : written) paths.push_back(file.Path);
    throw OutputError(e.what() + SetReport(paths, notWritten));
  } catch (const std::bad_alloc&) {
    const std::uintmax_t needed = RenderMemoryBytes(request.Width, request.Height);
    std::vector<std::string> paths;
    for (const WrittenFile& file : written) paths.push_back(file.Path);
    throw MemoryError("not enough memory for a " + std::to_string(request.Width) + "x" +
                      std::to_string(request.Height) + " landscape: it needs about " +
                      std::to_string((needed + kMebibyte - 1) / kMebibyte) + " MiB" +
                      SetReport(paths, notWritten));
  }
  return written;
}
