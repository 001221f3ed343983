// Rendering a landscape and writing its files, shared by the tool and the window.
#include "LandscapeFiles.h"

#include <oneapi/tbb/task_group.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "HeightsFile.h"
#include "Parallel.h"
#include "PngWriter.h"

namespace {

// Bytes a pixel takes while the landscape is made (see RenderLandscape):
// Heights and Slopes as doubles, and the picture's 32-bit pixel.
constexpr std::uintmax_t kBytesPerPixel = sizeof(double) + sizeof(double) + sizeof(std::uint32_t);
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

std::vector<WrittenFile> WriteLandscapeFiles(const LandscapeSpec& spec,
                                             const LandscapeOutputs& outputs,
                                             const StatusSink& PutText, ExistingFile existing) {
  CheckRenderSize(spec.Width, spec.Height);
  std::unique_ptr<PendingFile> png;
  std::unique_ptr<PendingFile> heights;
  std::unique_ptr<PendingFile> heightmap;
  std::vector<PendingFile*> files;  // in the order they are put in place
  std::vector<WrittenFile> written;
  std::vector<std::string> notWritten;
  for (const std::string* path : {&outputs.Png, &outputs.Heights, &outputs.HeightmapPng}) {
    if (!path->empty()) notWritten.push_back(*path);
  }
  const auto markWritten = [&](const PendingFile& file) {
    written.push_back({file.Path(), file.Bytes()});
    std::erase(notWritten, file.Path());
  };

  try {
    // Temporary files first: a path that cannot be written fails before any work.
    if (!outputs.Png.empty()) png = std::make_unique<PendingFile>(outputs.Png, existing);
    if (!outputs.Heights.empty()) {
      heights = std::make_unique<PendingFile>(outputs.Heights, existing);
    }
    if (!outputs.HeightmapPng.empty()) {
      heightmap = std::make_unique<PendingFile>(outputs.HeightmapPng, existing);
    }
    for (PendingFile* file : {png.get(), heights.get(), heightmap.get()}) {
      if (file) files.push_back(file);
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

    MemoryPicture picture(spec.Width, spec.Height);
    InterpolationState interpolation;
    RandomSource random;
    const Grid Heights = RenderLandscape(spec.Width, spec.Height, spec.Seed, spec.ClickY,
                                         interpolation, random, picture.Dc(), PutText,
                                         spec.Octaves, spec.Threads);

    // The files are written at the same time, each by its own task; the PNG
    // writers share out their bands among the threads left.
    struct Job {
      PendingFile* file;
      std::function<void(std::FILE*)> write;
      bool done = false;
    };
    std::vector<Job> jobs;
    if (png) jobs.push_back({png.get(), [&](std::FILE* f) { WriteRgbPng(f, PixelsOf(picture.Dc())); }});
    if (heights) jobs.push_back({heights.get(), [&](std::FILE* f) { WriteHeightsRaw(f, Heights); }});
    if (heightmap) {
      jobs.push_back({heightmap.get(), [&](std::FILE* f) { WriteHeightmapPng(f, Heights); }});
    }
    // A device or FIFO has taken its bytes and cannot take them back, even
    // when another file fails.
    const auto markInPlace = [&] {
      for (const Job& job : jobs) {
        if (job.done && job.file->InPlace()) markWritten(*job.file);
      }
    };
    {
      const ThreadLimit limit(spec.Threads);
      tbb::task_group writers;
      for (Job& job : jobs) {
        writers.run([&job] {
          WriteTo(*job.file, job.write);
          job.done = true;
        });
      }
      try {
        writers.wait();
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
      for (PendingFile* file : files) file->SyncFolder();
    }
  } catch (const NameTakenError& e) {
    throw NameTakenError(e.what() + SetReport({}, {}), e.Path());
  } catch (const OutputError& e) {
    std::vector<std::string> paths;
    for (const WrittenFile& file : written) paths.push_back(file.Path);
    throw OutputError(e.what() + SetReport(paths, notWritten));
  } catch (const std::bad_alloc&) {
    const std::uintmax_t needed = RenderMemoryBytes(spec.Width, spec.Height);
    std::vector<std::string> paths;
    for (const WrittenFile& file : written) paths.push_back(file.Path);
    throw MemoryError("not enough memory for a " + std::to_string(spec.Width) + "x" +
                      std::to_string(spec.Height) + " landscape: it needs about " +
                      std::to_string((needed + kMebibyte - 1) / kMebibyte) + " MiB" +
                      SetReport(paths, notWritten));
  }
  return written;
}
