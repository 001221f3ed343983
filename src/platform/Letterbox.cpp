// The placement of the drawing area in the window, and its scaled copy.
#include "Letterbox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Division rounding toward minus infinity, so that the border to the left of
// or above the picture maps to negative positions, never to pixel 0.
int FloorDiv(int a, int b) {
  const int q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr float kBaseDpi = 96;
// Displays a little under a multiple of 96 dpi still get that scale.
constexpr float kDpiSlack = 0.125f;

// Writes `count` window pixels from picture column `column`, each picture
// pixel `scale` times, the first block starting `phase` pixels into it.
// Whole blocks are written as runs of a known length where the scale is
// small, which the compiler turns into plain stores.
template <int kScale>
void ExpandBlocks(const std::uint32_t* source, std::uint32_t* target, int blocks, int scale) {
  const int step = kScale > 0 ? kScale : scale;
  for (int b = 0; b < blocks; ++b) {
    const std::uint32_t value = source[b];
    for (int k = 0; k < step; ++k) target[k] = value;
    target += step;
  }
}

void ExpandRow(const std::uint32_t* source, int column, int phase, std::uint32_t* target,
               int count, int scale) {
  // The block the clipped row starts in, if it starts inside one.
  if (phase != 0) {
    for (; phase < scale && count > 0; ++phase, --count) *target++ = source[column];
    ++column;
  }
  const int blocks = count / scale;
  switch (scale) {
    case 2: ExpandBlocks<2>(source + column, target, blocks, scale); break;
    case 3: ExpandBlocks<3>(source + column, target, blocks, scale); break;
    case 4: ExpandBlocks<4>(source + column, target, blocks, scale); break;
    default: ExpandBlocks<0>(source + column, target, blocks, scale); break;
  }
  target += blocks * scale;
  column += blocks;
  // The block the clipped row ends in.
  for (int k = blocks * scale; k < count; ++k) *target++ = source[column];
}

}  // namespace

Letterbox FitDrawingArea(int windowWidth, int windowHeight, int drawWidth, int drawHeight) {
  Letterbox box;
  box.Scale = std::max(1, std::min(windowWidth / drawWidth, windowHeight / drawHeight));
  box.Left = FloorDiv(windowWidth - drawWidth * box.Scale, 2);
  box.Top = FloorDiv(windowHeight - drawHeight * box.Scale, 2);
  return box;
}

DrawingPoint MapPointer(const Letterbox& box, int x, int y) {
  return {FloorDiv(x - box.Left, box.Scale), FloorDiv(y - box.Top, box.Scale)};
}

int ScaleForDisplay(float dpi, int usableWidth, int usableHeight, int drawSide) {
  int scale = 1;
  if (std::isfinite(dpi) && dpi > 0) {
    scale = static_cast<int>(std::clamp(std::floor(dpi / kBaseDpi + kDpiSlack), 1.0f,
                                        static_cast<float>(kMaxScale)));
  }
  return FitScale(scale, usableWidth, usableHeight, drawSide);
}

int FitScale(int scale, int usableWidth, int usableHeight, int drawSide) {
  scale = std::clamp(scale, 1, kMaxScale);
  while (scale > 1 && (drawSide * scale > usableWidth || drawSide * scale > usableHeight)) --scale;
  return scale;
}

void DrawLetterboxed(const PixelView& picture, const Letterbox& box, std::uint32_t* window,
                     int width, int height, int pitch) {
  const int scale = box.Scale;
  // The window columns and rows the picture covers, clipped to the window.
  const int left = std::max(0, box.Left);
  const int right = std::min(width, box.Left + picture.width * scale);
  const int top = std::max(0, box.Top);
  const int bottom = std::min(height, box.Top + picture.height * scale);
  if (left >= right || top >= bottom) return;
  const std::size_t rowBytes = static_cast<std::size_t>(right - left) * sizeof(std::uint32_t);

  int y = top;
  while (y < bottom) {
    const int sourceRow = (y - box.Top) / scale;
    const std::uint32_t* source = picture.RowAt(sourceRow);
    std::uint32_t* target = window + static_cast<std::ptrdiff_t>(y) * pitch;
    if (scale == 1) {
      std::memcpy(target + left, source + (left - box.Left), rowBytes);
    } else {
      ExpandRow(source, (left - box.Left) / scale, (left - box.Left) % scale, target + left,
                right - left, scale);
    }
    // The other rows of this block are the same row again.
    const int blockEnd = std::min(bottom, box.Top + (sourceRow + 1) * scale);
    for (int copy = y + 1; copy < blockEnd; ++copy) {
      std::memcpy(window + static_cast<std::ptrdiff_t>(copy) * pitch + left, target + left,
                  rowBytes);
    }
    y = blockEnd;
  }
}
