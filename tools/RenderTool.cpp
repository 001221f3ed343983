// markvidd-render: makes one landscape from a seed and a click and writes it
// as files, for users who want a landscape as a picture and for tests.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "LandscapeFiles.h"
#include "MessageText.h"
#include "NumberText.h"
#include "PendingFile.h"
#include "Progress.h"
#include "RenderOptions.h"
#include "StandardDescriptors.h"

namespace {

constexpr const char* kToolName = "markvidd-render";
constexpr int kUsageFailure = 2;
constexpr int kInternalFailure = 1;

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

int Run(const RenderOptions& options) {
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
