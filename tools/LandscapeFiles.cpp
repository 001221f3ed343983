// Rendering a landscape and writing its files, shared by the tool and the window.
#include "LandscapeFiles.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "HeightsFile.h"
#include "PendingFile.h"
#include "PngWriter.h"

namespace {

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

}  // namespace

std::vector<WrittenFile> WriteLandscapeFiles(const LandscapeSpec& spec,
                                             const LandscapeOutputs& outputs,
                                             const StatusSink& PutText) {
  CheckRenderSize(spec.Width, spec.Height);
  // Temporary files first: a path that cannot be written fails before any work.
  std::unique_ptr<PendingFile> png;
  std::unique_ptr<PendingFile> heights;
  std::unique_ptr<PendingFile> heightmap;
  if (!outputs.Png.empty()) png = std::make_unique<PendingFile>(outputs.Png);
  if (!outputs.Heights.empty()) heights = std::make_unique<PendingFile>(outputs.Heights);
  if (!outputs.HeightmapPng.empty()) {
    heightmap = std::make_unique<PendingFile>(outputs.HeightmapPng);
  }

  MemoryPicture picture(spec.Width, spec.Height);
  InterpolationState interpolation;
  RandomSource random;
  const Grid Heights = RenderLandscape(spec.Width, spec.Height, spec.Seed, spec.ClickY,
                                       interpolation, random, picture.Dc(), PutText,
                                       spec.Octaves, spec.Threads);

  if (png) WriteTo(*png, [&](std::FILE* file) { WriteRgbPng(file, PixelsOf(picture.Dc())); });
  if (heights) WriteTo(*heights, [&](std::FILE* file) { WriteHeightsRaw(file, Heights); });
  if (heightmap) {
    WriteTo(*heightmap, [&](std::FILE* file) { WriteHeightmapPng(file, Heights); });
  }

  // All files are complete; a rename that fails takes back the ones before it.
  std::vector<WrittenFile> written;
  try {
    for (PendingFile* file : {png.get(), heights.get(), heightmap.get()}) {
      if (!file) continue;
      file->Commit();
      std::error_code error;
      const std::uintmax_t bytes = std::filesystem::file_size(file->Path(), error);
      written.push_back({file->Path(), error ? 0 : bytes});
    }
  } catch (const OutputError&) {
    for (const WrittenFile& file : written) std::remove(file.Path.c_str());
    throw;
  }
  return written;
}
