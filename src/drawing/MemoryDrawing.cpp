// Handle tables and the clipped copy of the memory drawing layer.
#include "MemoryDrawing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace memory_drawing {
std::vector<Context> contexts;
}

namespace {

using memory_drawing::Context;
using memory_drawing::contexts;

// Pixels from calloc: a large picture comes zeroed straight from the system,
// with no pass over it, and its pages are first touched by whoever draws
// them (the coloring pass, on all cores) instead of being cleared on one
// thread before the work starts.
struct FreePixels {
  void operator()(std::uint32_t* pixels) const { std::free(pixels); }
};

struct Bitmap {
  bool live = false;
  int width = 0;
  int height = 0;
  PixelLayout layout = PixelLayout::Packed;
  std::unique_ptr<std::uint32_t[], FreePixels> pixels;
  HDC selectedInto = 0;
};

std::vector<Bitmap> bitmaps;

constexpr int kMaxSide = 1 << 15;

Context* FindContext(HDC dc) {
  if (dc == 0 || dc > contexts.size() || !contexts[dc - 1].live) return nullptr;
  return &contexts[dc - 1];
}

Bitmap* FindBitmap(HBITMAP bitmap) {
  if (bitmap == 0 || bitmap > bitmaps.size() || !bitmaps[bitmap - 1].live) return nullptr;
  return &bitmaps[bitmap - 1];
}

PixelView ViewOf(Bitmap& b) {
  return PixelView{b.pixels.get(), b.width, b.height, b.width, b.layout};
}

}  // namespace

HDC CreateCompatibleDC(HDC reference) {
  Context context;
  context.live = true;
  if (const Context* ref = FindContext(reference)) context.layout = ref->layout;
  contexts.push_back(context);
  return static_cast<HDC>(contexts.size());
}

HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
  Bitmap b;
  b.live = true;
  b.width = width;
  b.height = height;
  if (const Context* ref = FindContext(reference)) b.layout = ref->layout;
  // Zero bits are black in every layout.
  b.pixels.reset(static_cast<std::uint32_t*>(
      std::calloc(static_cast<std::size_t>(width) * height, sizeof(std::uint32_t))));
  if (!b.pixels) throw std::bad_alloc();
  bitmaps.push_back(std::move(b));
  return static_cast<HBITMAP>(bitmaps.size());
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  Context* context = FindContext(dc);
  Bitmap* b = FindBitmap(bitmap);
  if (!context || !b || (b->selectedInto != 0 && b->selectedInto != dc)) return 0;
  const HBITMAP previous = context->selected;
  if (Bitmap* old = FindBitmap(previous)) old->selectedInto = 0;
  b->selectedInto = dc;
  context->selected = bitmap;
  context->view = ViewOf(*b);
  return previous;
}

bool DeleteDC(HDC dc) {
  Context* context = FindContext(dc);
  if (!context) return false;
  if (Bitmap* b = FindBitmap(context->selected)) b->selectedInto = 0;
  *context = Context{};
  return true;
}

bool DeleteObject(HBITMAP bitmap) {
  Bitmap* b = FindBitmap(bitmap);
  if (!b || b->selectedInto != 0) return false;  // still in use by a context
  *b = Bitmap{};
  return true;
}

PackedColor GetPixel(HDC dc, int x, int y) {
  const Context* context = FindContext(dc);
  if (!context) return kInvalidColor;
  const PixelView& view = context->view;
  if (x < 0 || y < 0 || x >= view.width || y >= view.height) return kInvalidColor;
  return memory_drawing::FromLayout(view.layout, view.RowAt(y)[x]);
}

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy,
            std::uint32_t rop) {
  const Context* to = FindContext(dst);
  const Context* from = FindContext(src);
  if (!to || !from || rop != SRCCOPY || width < 0 || height < 0) return false;
  const PixelView& d = to->view;
  const PixelView& s = from->view;
  if (!d.pixels || !s.pixels) return false;

  // Clip in 64 bits, so that huge positions cannot overflow.
  long long dx0 = x, dy0 = y, sx0 = sx, sy0 = sy, w = width, h = height;
  auto clipStart = [&](long long& dpos, long long& spos, long long& len) {
    const long long cut = std::max({0LL, -dpos, -spos});
    dpos += cut;
    spos += cut;
    len -= cut;
  };
  clipStart(dx0, sx0, w);
  clipStart(dy0, sy0, h);
  w = std::min({w, static_cast<long long>(d.width) - dx0, static_cast<long long>(s.width) - sx0});
  h = std::min({h, static_cast<long long>(d.height) - dy0, static_cast<long long>(s.height) - sy0});
  if (w <= 0 || h <= 0) return true;

  ++contexts[dst - 1].drawings;
  const bool sameLayout = d.layout == s.layout;
  for (long long row = 0; row < h; ++row) {
    std::uint32_t* out = d.RowAt(static_cast<int>(dy0 + row)) + dx0;
    const std::uint32_t* in = s.RowAt(static_cast<int>(sy0 + row)) + sx0;
    if (sameLayout) {
      std::memmove(out, in, static_cast<std::size_t>(w) * sizeof(std::uint32_t));
    } else {
      for (long long i = 0; i < w; ++i) out[i] = memory_drawing::ToLayout(PixelLayout::Xrgb, in[i]);
    }
  }
  return true;
}

HDC CreateDeviceDC(int width, int height, PixelLayout layout) {
  const HDC dc = CreateCompatibleDC(0);
  contexts[dc - 1].layout = layout;
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  SelectObject(dc, bitmap);
  return dc;
}

void DeleteDeviceDC(HDC dc) {
  const Context* context = FindContext(dc);
  if (!context) return;
  const HBITMAP bitmap = context->selected;
  DeleteDC(dc);
  DeleteObject(bitmap);
}

PixelView PixelsOf(HDC dc) {
  const Context* context = FindContext(dc);
  return context ? context->view : PixelView{};
}

void FillRows(HDC dc, int top, int bottom, PackedColor color) {
  Context* context = FindContext(dc);
  if (!context || !context->view.pixels) return;
  ++context->drawings;
  const PixelView& v = context->view;
  top = std::max(top, 0);
  bottom = std::min(bottom, v.height);
  if (top >= bottom) return;
  const std::uint32_t value = memory_drawing::ToLayout(v.layout, color);
  if (value == 0 && v.pitch == v.width) {
    std::memset(v.RowAt(top), 0,
                static_cast<std::size_t>(v.width) * (bottom - top) * sizeof(std::uint32_t));
    return;
  }
  for (int y = top; y < bottom; ++y) std::fill_n(v.RowAt(y), v.width, value);
}

void FillDC(HDC dc, PackedColor color) { FillRows(dc, 0, PixelsOf(dc).height, color); }

void CountDrawings(HDC dc, std::uint64_t calls) {
  if (Context* context = FindContext(dc)) context->drawings += calls;
}

std::uint64_t DrawingsOf(HDC dc) {
  const Context* context = FindContext(dc);
  return context ? context->drawings : 0;
}
