// DrawingArea: the size of Form1's drawing area, the one place it is set.
// The window, the page, the render tool's default size and the save all take
// it from here, so a picture saved or rendered by default is the one shown.
#pragma once

// Width and height of the drawing area in pixels: the off-screen picture,
// the views drawn from it and the files of a click all have this side.
constexpr int kDrawingSide = 573;
