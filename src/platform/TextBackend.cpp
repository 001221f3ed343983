// The blend every text backend uses to lay glyph coverage over the backing
// image.
#include "TextBackend.h"

#include <algorithm>

std::pair<int, int> BlendCoverage(HDC dc, int x, int y, const std::uint8_t* coverage, int width,
                                  int height, PackedColor color) {
  const PixelView view = PixelsOf(dc);
  if (!view.pixels || !coverage) return {0, 0};
  const std::uint32_t fr = RedOf(color), fg = GreenOf(color), fb = BlueOf(color);
  const std::uint32_t solid = memory_drawing::ToLayout(view.layout, color);
  const long long left = std::max(0LL, static_cast<long long>(x));
  const long long top = std::max(0LL, static_cast<long long>(y));
  const long long right = std::min<long long>(view.width, static_cast<long long>(x) + width);
  const long long bottom = std::min<long long>(view.height, static_cast<long long>(y) + height);
  for (long long py = top; py < bottom; ++py) {
    const std::uint8_t* src = coverage + (py - y) * width;
    std::uint32_t* out = view.RowAt(static_cast<int>(py));
    for (long long px = left; px < right; ++px) {
      const std::uint32_t a = src[px - x];
      if (a == 0) continue;
      if (a == 255) {
        out[px] = solid;
        continue;
      }
      const PackedColor under = memory_drawing::FromLayout(view.layout, out[px]);
      auto blend = [a](std::uint32_t over, std::uint32_t back) {
        return (over * a + back * (255 - a) + 127) / 255;
      };
      const PackedColor mixed =
          RGB(blend(fr, RedOf(under)), blend(fg, GreenOf(under)), blend(fb, BlueOf(under)));
      out[px] = memory_drawing::ToLayout(view.layout, mixed);
    }
  }
  return {static_cast<int>(top), static_cast<int>(std::max(top, bottom))};
}
