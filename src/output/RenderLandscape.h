// RenderLandscape: one landscape from a seed and a click, made exactly as a
// click in the window makes it, for the render tool and its benchmarks.
#pragma once

#include <functional>

#include "DrawingArea.h"
#include "Generate.h"
#include "Grid.h"
#include "Interpolate.h"
#include "MemoryDrawing.h"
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

// Allocates Heights (width x height, zero-filled), runs Generate with
// `octaves` octaves reseeded with `seconds` and then the coloring pass with the
// same random source into BufferDC, whose bitmap must be width x height.
// Returns the heights. `threads` limits the threads used (0: all cores). The
// same seconds, ClickY and octaves give the same heights and pixels bit for
// bit, with any number of threads.
Grid RenderLandscape(int width, int height, float seconds, float ClickY,
                     InterpolationState& state, RandomSource& Random, HDC BufferDC,
                     const StatusSink& PutText, int octaves = kOctaves, int threads = 0);

// The first half of that, for outputs of the heights alone: allocates
// Heights (width x height, zero-filled) and runs Generate, with the same
// heights bit for bit. No picture is made and no memory taken for one.
void GenerateLandscapeInto(Grid& Heights, int width, int height, float seconds,
                           InterpolationState& state, RandomSource& Random,
                           const StatusSink& PutText, int octaves, int threads);

// The same into Heights, with heightsReady (when set) called once Generate
// has made them and before the coloring pass: from then on Heights is only
// read, so work on the heights alone, such as writing them, may go on while
// the picture is colored.
void RenderLandscapeInto(Grid& Heights, int width, int height, float seconds, float ClickY,
                         InterpolationState& state, RandomSource& Random, HDC BufferDC,
                         const StatusSink& PutText, int octaves, int threads,
                         const std::function<void(const Grid&)>& heightsReady);
