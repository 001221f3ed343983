// The click sequence without a window: Generate, then the coloring pass.
#include "RenderLandscape.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "ColorPass.h"
#include "DrawingArea.h"
#include "Generate.h"
#include "OctaveDraws.h"
#include "Parallel.h"

namespace {

// The palette's draws follow those of this many octaves.
constexpr int kPaletteOctaves = kOctaves;
constexpr std::uint64_t kPaletteDraws = 6;

}  // namespace

double AutoRelief(int width, int height, CellMultiples cells) {
  const double window = kDrawingSide - 1;
  const double a = (width - 1) / window / cells.Across;
  const double b = (height - 1) / window / cells.Down;
  return std::sqrt(2 * (a * a) * (b * b) / (a * a + b * b));
}

CellMultiples CellsOf(const LandscapeLook& look, int width, int height, int octaves) {
  return look.SquareCells ? SquareCellMultiples(width, height, octaves) : CellMultiples{};
}

Palette LandscapePalette(float seconds, const LandscapeLook& look) {
  RandomSource random;
  random.Reseed(seconds);
  random.Skip(OctaveDraws(kPaletteOctaves));
  Palette palette = DrawPalette(random);
  if (look.LandColor) palette.LandColor = *look.LandColor;
  if (look.WaterColor) palette.WaterColor = *look.WaterColor;
  return palette;
}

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
                           const StatusSink& PutText, int octaves, int threads,
                           const LandscapeLook& look) {
  CheckRenderSize(width, height);
  const ThreadLimit limit(threads);
  Heights = Grid(width, height);
  GenerateCells(Heights, state, Random, seconds, PutText, octaves,
                CellsOf(look, width, height, octaves));
}

void RenderLandscapeInto(Grid& Heights, int width, int height, float seconds, float ClickY,
                         InterpolationState& state, RandomSource& Random, HDC BufferDC,
                         const StatusSink& PutText, int octaves, int threads,
                         const std::function<void(const Grid&)>& heightsReady,
                         const LandscapeLook& look) {
  const ThreadLimit limit(threads);
  GenerateLandscapeInto(Heights, width, height, seconds, state, Random, PutText, octaves, threads,
                        look);
  if (heightsReady) heightsReady(Heights);
  // The pass that keeps each row's slopes only while it colors the row: the
  // picture is the same as with a Slopes grid, without its memory.
  const Palette palette = LandscapePalette(seconds, look);
  Random.Skip(kPaletteDraws);
  ColorPass(Heights, ClickY, palette, look.Relief, BufferDC, PutText);
}

Grid RenderLandscape(int width, int height, float seconds, float ClickY,
                     InterpolationState& state, RandomSource& Random, HDC BufferDC,
                     const StatusSink& PutText, int octaves, int threads,
                     const LandscapeLook& look) {
  Grid Heights;
  RenderLandscapeInto(Heights, width, height, seconds, ClickY, state, Random, BufferDC, PutText,
                      octaves, threads, {}, look);
  return Heights;
}
