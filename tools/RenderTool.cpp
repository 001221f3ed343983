// markvidd-render: makes one landscape from a seed and a click and writes it
// as files, for users who want a landscape as a picture and for tests.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "LandscapeFiles.h"
#include "MessageText.h"
#include "NumberText.h"
#include "Parallel.h"
#include "PendingFile.h"
#include "Progress.h"
#include "RenderOptions.h"
#include "StandardDescriptors.h"

namespace {

constexpr const char* kToolName = "markvidd-render";
constexpr int kUsageFailure = 2;
constexpr int kInternalFailure = 1;
constexpr const char* kFewerThreads = "; fewer threads (--threads) need less";

// Seconds since local midnight, with the fraction, as the window's clock gives it.
float TimeOfDayNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto whole = floor<seconds>(now);
  const std::time_t time = system_clock::to_time_t(whole);
  std::tm local{};
  localtime_r(&time, &local);
  const double sinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                               duration<double>(now - whole).count();
  return static_cast<float>(sinceMidnight);
}

// Lines until the options say otherwise: a bar on a terminal, or quiet.
Progress progress(stderr, ProgressStyle::Lines);

// Every error is one line, with whatever came from the input escaped.
void PrintError(const std::string& message) {
  progress.Break();
  std::fprintf(stderr, "%s: %s\n", kToolName, EscapeControls(message).c_str());
}

// The start of the line for a thread that cannot be started, made before
// the work: when the thread library fails, memory may be what is short.
const std::string& ThreadErrorStart() {
  static const std::string start = ThreadErrorText("");
  return start;
}

// Several threads may fail to start at once, and the first to come here
// speaks for all: the others wait for it to end the process. `message` is
// ThreadErrorText's line, or the system's reason after `start`. Asks for no
// memory.
[[noreturn]] void EndForThreads(const char* start, const char* message) {
  static std::atomic_flag ending = ATOMIC_FLAG_INIT;
  if (ending.test_and_set()) {
    for (;;) pause();
  }
  progress.Break();
  std::fprintf(stderr, "%s: %s%s%s; no file written\n", kToolName, start, message, kFewerThreads);
  _exit(kUsageFailure);
}

// The thread library starts some of its threads from threads of its own,
// where a failure to start one cannot be caught and ends the process
// through std::terminate. The render starts every thread before it makes a
// file, so this can only come before any file is made. Nothing here asks
// for memory: a limit on it may be why the thread library failed.
[[noreturn]] void OnUncaughtException() {
  const std::exception_ptr error = std::current_exception();
  const char* what = "unknown error";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    // Memory the thread library's own threads could not get while they ran
    // the render's work: the files are put in place only after that work.
    std::fputs("markvidd-render: not enough memory; no file written\n", stderr);
    _exit(kUsageFailure);
  } catch (const std::exception& e) {
    what = e.what();  // lives as long as `error`
  } catch (...) {
  }
  if (std::strstr(what, "pthread_create") != nullptr) EndForThreads(ThreadErrorStart().c_str(), what);
  progress.Break();
  std::fprintf(stderr, "%s: %s\n", kToolName, what);
  _exit(kInternalFailure);
}

int Run(const RenderOptions& options) {
  // Kept to the end of the process, never destroyed: a limit lifted after
  // the work would let the thread library start the threads it was denied,
  // after the files are in place.
  alignas(ThreadLimit) static unsigned char limitStorage[sizeof(ThreadLimit)];
  new (limitStorage) ThreadLimit(options.Threads);
  const float seed = options.Seed ? *options.Seed : TimeOfDayNow();
  if (!options.Seed) {
    // Shortest text that reads back as the same float, so the run can be
    // repeated; also with --quiet, since nothing else could say it.
    progress.Break();
    std::fprintf(stderr, "%s: seed %s\n", kToolName, NumberText(seed).c_str());
  }

  LandscapeRequest request;
  request.Width = options.Width;
  request.Height = options.Height;
  request.Seed = seed;
  request.ClickY = options.ClickY;
  request.Octaves = options.Octaves;
  request.Threads = options.Threads;
  request.Look.Relief = options.Relief;
  request.Look.SquareCells = options.SquareCells;
  request.Look.LandColor = options.LandColor;
  request.Look.WaterColor = options.WaterColor;
  request.Normalize = options.Normalize;
  request.SeaLevel = options.SeaLevel;
  request.ReliefAuto = options.ReliefAuto;
  LandscapeOutputs outputs;
  outputs.Png = options.PngPath;
  outputs.Heights = options.HeightsPath;
  outputs.HeightmapPng = options.HeightmapPngPath;
  outputs.R16 = options.R16Path;
  outputs.Exr = options.ExrPath;
  outputs.NormalMap = options.NormalMapPath;
  outputs.Metadata = options.MetadataPath;
  outputs.Compression = options.Compression;
  if (!options.ViewPath.empty()) {
    outputs.View = options.ViewPath;
    outputs.Camera = *options.Camera;
    outputs.ViewWidth = options.ViewWidth;
    outputs.ViewHeight = options.ViewHeight;
  }
  const std::vector<WrittenFile> written = WriteLandscapeFiles(
      request, outputs, [](const std::string& text) { progress.Status(text); },
      ExistingFile::Replace, [](const std::vector<std::string>& paths) { progress.Writing(paths); });
  progress.Written(written);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenClosedStandardDescriptors()) return kInternalFailure;
  RemovePendingFilesOnSignals();
  ThreadErrorStart();
  std::set_terminate(OnUncaughtException);
  try {
    const RenderOptions options = ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.Help) {
      std::fputs(kRenderUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : kInternalFailure;
    }
    if (options.Version) {
      std::printf("%s %s\n", kToolName, MARKVIDD_VERSION);
      return std::fflush(stdout) == 0 ? 0 : kInternalFailure;
    }
    if (options.Quiet) {
      progress.SetStyle(ProgressStyle::Quiet);
    } else if (isatty(STDERR_FILENO)) {
      progress.SetStyle(ProgressStyle::Bar);
    }
    return Run(options);
  } catch (const UsageError& e) {
    PrintError(e.what());
    return kUsageFailure;
  } catch (const OutputError& e) {
    PrintError(e.what());
    return kUsageFailure;
  } catch (const ThreadError& e) {
    EndForThreads("", e.what());
  } catch (const MemoryError& e) {
    PrintError(e.what());
    return kUsageFailure;
  } catch (const std::bad_alloc&) {
    PrintError("not enough memory");
    return kUsageFailure;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kInternalFailure;
  }
}
