// RenderLandscape: one landscape from a seed and a click, made exactly as a
// click in the window makes it, for the render tool and its benchmarks.
#pragma once

#include <functional>
#include <optional>

#include "DrawingArea.h"
#include "Generate.h"
#include "Grid.h"
#include "Interpolate.h"
#include "LatticeCells.h"
#include "MemoryDrawing.h"
#include "Palette.h"
#include "RandomSource.h"
#include "Status.h"

// The sizes the generator supports: its finest lattice step must stay at
// least one pixel (513). The files are streamed (LandscapeStream.h), so the
// largest is bound by the files' sizes, not by memory: a raw file of heights
// is then 8 GiB.
constexpr int kMinRenderSide = 513;
constexpr int kMaxRenderSide = 32768;

// Throws std::invalid_argument unless both sides lie in
// kMinRenderSide ... kMaxRenderSide. Cheap: call it before taking memory.
void CheckRenderSize(int width, int height);

// How a landscape is made and drawn beyond its seed, click and octaves. The
// defaults make it as the window does.
struct LandscapeLook {
  // Cells as near square as whole cells allow (SquareCellMultiples), instead
  // of the window's lattice; the same on a square area.
  bool SquareCells = false;
  // The slopes of the shading and of the normal map are scaled by this.
  double Relief = 1;
  // Given colors replace the drawn ones; the draws are made all the same.
  std::optional<PackedColor> LandColor;
  std::optional<PackedColor> WaterColor;
};

// The relief at which a landscape of this size shades as the window's
// picture does: its slopes per pixel are those of the window's lattice
// scaled by the size of a lattice cell in pixels, so the factor is the
// cells' size against the window's, (side - 1) / 572 for a square (1 at 573,
// 2 at 1145). For cells of other proportions it scales the cells' diagonal,
// along which the pass measures its slopes:
// sqrt(2 a^2 b^2 / (a^2 + b^2)) for a = (width - 1) / 572, b = (height - 1) / 572,
// each divided by the side's cell multiple.
double AutoRelief(int width, int height, CellMultiples cells = {});

// The lattice the look asks for on this area.
CellMultiples CellsOf(const LandscapeLook& look, int width, int height, int octaves);

// The palette of the landscape of seed `seconds`: the six draws from the
// point of the random sequence where eight octaves of the window's lattice
// leave it, whatever the octave count and the cells, so that a seed has one
// palette at every count (with eight
// octaves, the palette the coloring pass draws after Generate); then the
// look's colors in place of those drawn.
Palette LandscapePalette(float seconds, const LandscapeLook& look = {});

// Allocates Heights (width x height, zero-filled), runs Generate with
// `octaves` octaves reseeded with `seconds` (GenerateCells on the look's
// lattice) and then the coloring pass into
// BufferDC, whose bitmap must be width x height, with the palette
// LandscapePalette gives and the look's relief; Random makes the palette's six
// draws after Generate's (with eight octaves, those of the palette).
// Returns the heights. `threads` limits the threads used (0: all cores). The
// same seconds, ClickY and octaves give the same heights and pixels bit for
// bit, with any number of threads.
Grid RenderLandscape(int width, int height, float seconds, float ClickY,
                     InterpolationState& state, RandomSource& Random, HDC BufferDC,
                     const StatusSink& PutText, int octaves = kOctaves, int threads = 0,
                     const LandscapeLook& look = {});

// The first half of that, for outputs of the heights alone: allocates
// Heights (width x height, zero-filled) and runs Generate (GenerateCells on
// the look's lattice), with the same heights bit for bit. No picture is made and no memory taken for one.
void GenerateLandscapeInto(Grid& Heights, int width, int height, float seconds,
                           InterpolationState& state, RandomSource& Random,
                           const StatusSink& PutText, int octaves, int threads,
                           const LandscapeLook& look = {});

// The same into Heights, with heightsReady (when set) called once Generate
// has made them and before the coloring pass: from then on Heights is only
// read, so work on the heights alone, such as writing them, may go on while
// the picture is colored.
void RenderLandscapeInto(Grid& Heights, int width, int height, float seconds, float ClickY,
                         InterpolationState& state, RandomSource& Random, HDC BufferDC,
                         const StatusSink& PutText, int octaves, int threads,
                         const std::function<void(const Grid&)>& heightsReady,
                         const LandscapeLook& look = {});
