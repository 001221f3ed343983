// The shading and coloring pass: from a filled height grid to the picture.
#pragma once

#include <cstdint>

#include "Grid.h"
#include "MemoryDrawing.h"
#include "Palette.h"
#include "RandomSource.h"
#include "Status.h"

// Draws the palette (six values from Random, see Palette.h), then colors every
// pixel of the Heights-sized picture into BufferDC, as one SetPixel each would
// (clipped to its bitmap, each pixel counted as a drawing call), writing the
// slopes into Slopes (same size as Heights, else std::invalid_argument before
// any draw), and reports the percentages through PutText after every row
// whose index mod 20 is 19 (52% ... 99% for 573 rows), in order and on the
// calling thread. ClickY is the click's vertical position in pixels: a pixel
// is land when ClickY - rows / 2 >= -height, both sides at single precision.
// Grid reads wrap around at the right and bottom edges. The rows are colored
// on all cores; the result depends only on the inputs: the same heights,
// click and draws give the same pixels bit for bit, with any number of
// threads.
void ColorPass(const Grid& Heights, Grid& Slopes, float ClickY, RandomSource& Random,
               HDC BufferDC, const StatusSink& PutText);

// The same pass and the same pixels without a Slopes grid: each row's slopes
// are kept only while the row is colored.
void ColorPass(const Grid& Heights, float ClickY, RandomSource& Random, HDC BufferDC,
               const StatusSink& PutText);

// The pass without a Slopes grid with a palette chosen by the caller (no
// draws) and the shading's relief: land is blended toward white or black by
// |slope| x relief / 16 instead of |slope| / 16. Relief 1 with the palette
// DrawPalette would draw gives the pixels of the pass above.
void ColorPass(const Grid& Heights, float ClickY, const Palette& palette, double relief,
               HDC BufferDC, const StatusSink& PutText);

// A slope of this size, at relief 1, blends land fully to white or black.
constexpr double kFullShadeSlope = 16;

// What the pass needs to color a pixel, fixed for the whole picture.
struct PassColors {
  Palette palette;
  float landSide;     // ClickY - DrawH / 2 at single precision
  double waterShift;  // 2 (ClickY - DrawH / 2)
  double shadeScale;  // relief / kFullShadeSlope: the land's weight per unit of slope
};
PassColors PassColorsOf(const Palette& palette, float ClickY, int rows, double relief = 1);

// The color of one pixel from its slope and height: the definition that the
// pass computes several pixels at a time.
PackedColor PixelColor(const PassColors& colors, double slope, double h);

// Row y of the pass, plainly and with vector lanes (the same operations in
// the same order for each pixel): slopes into slopeRow, colors into pixels
// (columns values in the given layout; nothing if pixels is null).
void ColorRowPlain(const Grid& Heights, int y, const PassColors& colors, double* slopeRow,
                   std::uint32_t* pixels, PixelLayout layout);
void ColorRow(const Grid& Heights, int y, const PassColors& colors, double* slopeRow,
              std::uint32_t* pixels, PixelLayout layout);
// The same from the row's heights and the two rows below it (wrapped by the
// caller), for callers that hold only some rows of the area.
void ColorRowOf(const double* row0, const double* row1, const double* row2, int columns,
                const PassColors& colors, double* slopeRow, std::uint32_t* pixels,
                PixelLayout layout);
