// The click sequence without a window: Generate, then the coloring pass.
#include "RenderLandscape.h"

#include <stdexcept>
#include <string>

#include "ColorPass.h"
#include "Generate.h"
#include "Parallel.h"

void CheckRenderSize(int width, int height) {
  const auto inRange = [](int side) { return side >= kMinRenderSide && side <= kMaxRenderSide; };
  if (!inRange(width) || !inRange(height)) {
    throw std::invalid_argument("size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is out of range: each side must be " +
                                std::to_string(kMinRenderSide) + " ... " +
                                std::to_string(kMaxRenderSide));
  }
}

void GenerateLandscapeInto(Grid& Heights, int width, int height, float seconds,
                           InterpolationState& state, RandomSource& Random,
                           const StatusSink& PutText, int octaves, int threads) {
  CheckRenderSize(width, height);
  const ThreadLimit limit(threads);
  Heights = Grid(width, height);
  Generate(Heights, state, Random, seconds, PutText, octaves);
}

void RenderLandscapeInto(Grid& Heights, int width, int height, float seconds, float ClickY,
                         InterpolationState& state, RandomSource& Random, HDC BufferDC,
                         const StatusSink& PutText, int octaves, int threads,
                         const std::function<void(const Grid&)>& heightsReady) {
  const ThreadLimit limit(threads);
  GenerateLandscapeInto(Heights, width, height, seconds, state, Random, PutText, octaves, threads);
  if (heightsReady) heightsReady(Heights);
  // The pass that keeps each row's slopes only while it colors the row: the
  // picture is the same as with a Slopes grid, without its memory.
  ColorPass(Heights, ClickY, Random, BufferDC, PutText);
}

Grid RenderLandscape(int width, int height, float seconds, float ClickY,
                     InterpolationState& state, RandomSource& Random, HDC BufferDC,
                     const StatusSink& PutText, int octaves, int threads) {
  Grid Heights;
  RenderLandscapeInto(Heights, width, height, seconds, ClickY, state, Random, BufferDC, PutText,
                      octaves, threads, {});
  return Heights;
}
