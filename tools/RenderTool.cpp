// markvidd-render: makes one landscape from a seed and a click and writes it
// as files, for users who want a landscape as a picture and for tests.
#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "HeightsFile.h"
#include "NumberText.h"
#include "PendingFile.h"
#include "PngWriter.h"
#include "RenderLandscape.h"
#include "RenderOptions.h"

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

void PrintStatus(const std::string& text) {
  for (const std::string& line : SplitLines(text)) std::cerr << line << '\n';
  std::cerr.flush();
}

// Runs a writer on a pending file, naming the file in any failure.
template <class Write>
void WriteTo(PendingFile& file, Write write) {
  try {
    write(file.Stream());
  } catch (const std::runtime_error& e) {
    throw OutputError("cannot write " + file.Path() + ": " + e.what());
  }
  file.Close();
}

int Run(const RenderOptions& options) {
  const float seed = options.Seed ? *options.Seed : TimeOfDayNow();
  if (!options.Seed) {
    // Shortest text that reads back as the same float, so the run can be repeated.
    std::cerr << kToolName << ": seed " << NumberText(seed) << '\n';
  }

  // Temporary files first: a path that cannot be written fails before any work.
  PendingFile png(options.PngPath);
  std::unique_ptr<PendingFile> heights;
  std::unique_ptr<PendingFile> heightmap;
  if (!options.HeightsPath.empty()) heights = std::make_unique<PendingFile>(options.HeightsPath);
  if (!options.HeightmapPngPath.empty()) {
    heightmap = std::make_unique<PendingFile>(options.HeightmapPngPath);
  }

  MemoryPicture picture(options.Width, options.Height);
  InterpolationState interpolation;
  RandomSource random;
  const Grid Heights = RenderLandscape(options.Width, options.Height, seed, options.ClickY,
                                       interpolation, random, picture.Dc(), PrintStatus);

  WriteTo(png, [&](std::FILE* file) { WriteRgbPng(file, PixelsOf(picture.Dc())); });
  if (heights) WriteTo(*heights, [&](std::FILE* file) { WriteHeightsRaw(file, Heights); });
  if (heightmap) {
    WriteTo(*heightmap, [&](std::FILE* file) { WriteHeightmapPng(file, Heights); });
  }

  // All files are complete; a rename that fails takes back the ones before it.
  std::vector<PendingFile*> files = {&png, heights.get(), heightmap.get()};
  std::vector<std::string> committed;
  try {
    for (PendingFile* file : files) {
      if (!file) continue;
      file->Commit();
      committed.push_back(file->Path());
    }
  } catch (const OutputError&) {
    for (const std::string& path : committed) std::remove(path.c_str());
    throw;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RemovePendingFilesOnSignals();
  try {
    const RenderOptions options = ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.Help) {
      std::cout << kRenderUsage;
      return 0;
    }
    return Run(options);
  } catch (const UsageError& e) {
    std::cerr << kToolName << ": " << e.what() << '\n';
    return kUsageFailure;
  } catch (const OutputError& e) {
    std::cerr << kToolName << ": " << e.what() << '\n';
    return kUsageFailure;
  } catch (const std::exception& e) {
    std::cerr << kToolName << ": " << e.what() << '\n';
    return kInternalFailure;
  }
}
