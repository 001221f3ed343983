// The shading and coloring pass: from a filled height grid to the picture.
#pragma once

#include "Grid.h"
#include "MemoryDrawing.h"
#include "RandomSource.h"
#include "Status.h"

// Draws the palette (six values from Random), then colors every pixel of the
// Heights-sized picture into BufferDC with one SetPixel each, writing the
// slopes into Slopes (same size as Heights), and reports 52% ... 99% through
// PutText. ClickY is the click's vertical position in pixels.
void ColorPass(const Grid& Heights, Grid& Slopes, float ClickY, RandomSource& Random,
               HDC BufferDC, const StatusSink& PutText);
