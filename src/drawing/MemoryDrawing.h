// Memory drawing: device contexts and bitmaps held by small integer handles
// (0 means none), with pixel writes and clipped rectangle copies.
//
// What the program relies on:
//  - CreateCompatibleDC(dc) makes a memory context like dc (0: a plain one);
//  - CreateCompatibleBitmap(dc, w, h) makes a w x h bitmap in dc's pixel layout,
//    black;
//  - SelectObject(dc, bitmap) puts the bitmap into the context and returns the
//    one it held before;
//  - SetPixel(dc, x, y, color) writes one pixel given as a PackedColor; outside
//    the bitmap it writes nothing;
//  - BitBlt(dst, x, y, w, h, src, sx, sy, SRCCOPY) copies a rectangle, clipped
//    to both bitmaps, so negative and partly outside positions are normal.
// Bitmaps keep their pixels in the layout of the device they are compatible
// with: PackedColor order for plain memory, the screen's order (0x00RRGGBB)
// for a window's backing image, so a copy to the screen is a plain memcpy and
// SetPixel does the one conversion. All of it is single-threaded.
#pragma once

#include <cstdint>
#include <vector>

#include "PackedColor.h"

using HDC = std::uint32_t;
using HBITMAP = std::uint32_t;

// The raster operation of BitBlt; the source is copied as it is.
constexpr std::uint32_t SRCCOPY = 1;

// Returned by SetPixel and GetPixel when nothing was written or read.
constexpr std::uint32_t kInvalidColor = 0xFFFFFFFF;

enum class PixelLayout {
  Packed,  // 0x00BBGGRR, the PackedColor order
  Xrgb,    // 0x00RRGGBB, the order of the screen
};

// A view of the pixels of the bitmap selected into a context.
struct PixelView {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;  // pixels from one row to the next
  PixelLayout layout = PixelLayout::Packed;

  std::uint32_t* RowAt(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * pitch; }
};

namespace memory_drawing {
struct Context {
  bool live = false;
  HBITMAP selected = 0;
  PixelLayout layout = PixelLayout::Packed;
  PixelView view;  // of the selected bitmap; empty while none is selected
  // Counts the drawing calls made into the context (SetPixel, BitBlt, FillDC),
  // so that an owner can tell whether anyone else has drawn since it looked.
  std::uint64_t drawings = 0;
};
// Index = handle - 1. Kept inline so SetPixel, called once per pixel of a
// picture, costs a couple of compares and a store.
extern std::vector<Context> contexts;

constexpr std::uint32_t ToLayout(PixelLayout layout, PackedColor color) {
  color &= 0xFFFFFF;
  if (layout == PixelLayout::Packed) return color;
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}
constexpr PackedColor FromLayout(PixelLayout layout, std::uint32_t value) {
  return ToLayout(layout, value);  // swapping red and blue is its own inverse
}
}  // namespace memory_drawing

HDC CreateCompatibleDC(HDC reference);
HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
bool DeleteDC(HDC dc);
bool DeleteObject(HBITMAP bitmap);

inline PackedColor SetPixel(HDC dc, int x, int y, PackedColor color) {
  auto& contexts = memory_drawing::contexts;
  if (dc == 0 || dc > contexts.size()) return kInvalidColor;
  memory_drawing::Context& context = contexts[dc - 1];
  const PixelView& view = context.view;
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(view.width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(view.height)) {
    return kInvalidColor;
  }
  ++context.drawings;
  view.RowAt(y)[x] = memory_drawing::ToLayout(view.layout, color);
  return color & 0xFFFFFF;
}

PackedColor GetPixel(HDC dc, int x, int y);

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy,
            std::uint32_t rop);

// For the platform layer: a context with its own bitmap in the given layout,
// used as a window's backing image.
HDC CreateDeviceDC(int width, int height, PixelLayout layout);
// Deletes a context made by CreateDeviceDC together with its bitmap.
void DeleteDeviceDC(HDC dc);
// The pixels of the bitmap selected into dc (empty view if none).
PixelView PixelsOf(HDC dc);
// Fills the whole bitmap of dc with one color.
void FillDC(HDC dc, PackedColor color);
// Fills rows [top, bottom) of the bitmap of dc with one color, clipped.
void FillRows(HDC dc, int top, int bottom, PackedColor color);
// The number of drawing calls made into dc so far.
std::uint64_t DrawingsOf(HDC dc);
// Counts `calls` drawing calls into dc made by writing its PixelsOf view
// directly (as the coloring pass does from several threads at once).
void CountDrawings(HDC dc, std::uint64_t calls);

// A memory context with a bitmap of its own, both deleted together: the
// off-screen pictures of the render tool, the tests and the benchmarks.
class MemoryPicture {
 public:
  // A black width x height picture in the layout of `like` (0: PackedColor).
  MemoryPicture(int width, int height, HDC like = 0)
      : dc_(CreateCompatibleDC(like)), bitmap_(CreateCompatibleBitmap(dc_, width, height)) {
    SelectObject(dc_, bitmap_);
  }
  ~MemoryPicture() {
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  MemoryPicture(const MemoryPicture&) = delete;
  MemoryPicture& operator=(const MemoryPicture&) = delete;

  HDC Dc() const { return dc_; }
  HBITMAP Bitmap() const { return bitmap_; }
  PackedColor At(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
};
