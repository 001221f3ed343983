// The blend every text backend uses to lay glyph coverage over the backing
// image.
#include "TextBackend.h"

#include <algorithm>
#include <cstring>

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
  // Most of a line's coverage is empty or solid: whole runs of eight of
  // either take one test, and only the glyphs' edges are blended.
  constexpr long long kRun = 8;
  for (long long py = top; py < bottom; ++py) {
    const std::uint8_t* src = coverage + (py - y) * width - x;  // src[px] covers out[px]
    std::uint32_t* out = view.RowAt(static_cast<int>(py));
    for (long long px = left; px < right;) {
      if (px + kRun <= right) {
        std::uint64_t run = 0;
        std::memcpy(&run, src + px, sizeof run);
        if (run == 0) {
          px += kRun;
          continue;
        }
        if (run == ~std::uint64_t(0)) {
          std::fill_n(out + px, kRun, solid);
          px += kRun;
          continue;
        }
      }
      const std::uint32_t a = src[px];
      if (a == 255) {
        out[px] = solid;
      } else if (a != 0) {
        const PackedColor under = memory_drawing::FromLayout(view.layout, out[px]);
        auto blend = [a](std::uint32_t over, std::uint32_t back) {
          return (over * a + back * (255 - a) + 127) / 255;
        };
        const PackedColor mixed =
            RGB(blend(fr, RedOf(under)), blend(fg, GreenOf(under)), blend(fb, BlueOf(under)));
        out[px] = memory_drawing::ToLayout(view.layout, mixed);
      }
      ++px;
    }
  }
  return {static_cast<int>(top), static_cast<int>(std::max(top, bottom))};
}
