// Ink: where a picture holds anything but black, for tests of text output.
#pragma once

#include <algorithm>

#include "MemoryDrawing.h"

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
  double CenterX() const { return (left + right + 1) / 2.0; }
  double CenterY() const { return (top + bottom + 1) / 2.0; }
};

// Bounding box of the non-black pixels of dc within rows [top, bottom).
inline Box InkOf(HDC dc, int top = 0, int bottom = 1 << 30) {
  const PixelView v = PixelsOf(dc);
  Box box;
  for (int y = std::max(0, top); y < std::min(v.height, bottom); ++y)
    for (int x = 0; x < v.width; ++x)
      if (v.RowAt(y)[x] != 0) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}
