// Letterbox: where the drawing area sits in a window of any size, how the
// pointer's window positions map back into it, and the scaled copy that puts
// it on the screen. Plain arithmetic, shared by every flavour of the window.
#pragma once

#include <cstdint>

#include "MemoryDrawing.h"

// The largest scale a window may ask for.
constexpr int kMaxScale = 8;

// The drawing area scaled by a whole factor and centred in the window.
struct Letterbox {
  int Scale = 1;
  // The window position of the drawing area's top-left corner; negative
  // when the window is smaller than the drawing area and crops it.
  int Left = 0;
  int Top = 0;
};

// The largest whole scale at which the drawing area fits the window (at
// least 1), centred; rounded down where the border cannot be split evenly.
Letterbox FitDrawingArea(int windowWidth, int windowHeight, int drawWidth, int drawHeight);

// The drawing-area pixel under a window position (nearest-neighbour
// scaling, so every window pixel belongs to exactly one). Positions in the
// border map outside 0 ... side - 1.
struct DrawingPoint {
  int X = 0;
  int Y = 0;
};
DrawingPoint MapPointer(const Letterbox& box, int x, int y);

// The scale a window opens at on a display: 2 from about 192 dpi, 3 from
// about 288 and so on, lowered until the window fits the usable area (at
// least 1, at most kMaxScale). A dpi that is unknown (0 or not a number)
// counts as 96.
int ScaleForDisplay(float dpi, int usableWidth, int usableHeight, int drawSide);

// `scale` (clamped to 1 ... kMaxScale) lowered until a drawSide square at
// that scale fits within usableWidth x usableHeight, at least 1. The usable
// area is what the window's contents may take: the display's usable area
// less the window manager's frame.
int FitScale(int scale, int usableWidth, int usableHeight, int drawSide);

// Copies `picture` into a window image of width x height pixels (rows
// `pitch` pixels apart) as `box` places it: each picture pixel becomes a
// Scale x Scale block, clipped to the window. The border is left as it is.
void DrawLetterboxed(const PixelView& picture, const Letterbox& box, std::uint32_t* window,
                     int width, int height, int pitch);
