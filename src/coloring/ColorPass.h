// The shading and coloring pass: from a filled height grid to the picture.
#pragma once

#include "Grid.h"
#include "MemoryDrawing.h"
#include "RandomSource.h"
#include "Status.h"

// Draws the palette (six values from Random, see Palette.h), then colors every
// pixel of the Heights-sized picture into BufferDC with one SetPixel each,
// row by row from the top, writing the slopes into Slopes (same size as
// Heights, else std::invalid_argument before any draw), and reports the
// percentages through PutText after every row whose index mod 20 is 19
// (52% ... 99% for 573 rows). ClickY is the click's vertical position in
// pixels: a pixel is land when ClickY - rows / 2 >= -height, both sides at
// single precision. Grid reads wrap around at the right and bottom edges.
// The result depends only on the inputs: the same heights, click and draws
// give the same pixels bit for bit.
void ColorPass(const Grid& Heights, Grid& Slopes, float ClickY, RandomSource& Random,
               HDC BufferDC, const StatusSink& PutText);
