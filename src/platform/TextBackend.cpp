// The blend every text backend uses to lay glyph coverage over the backing
// image.
#include "TextBackend.h"

#include <algorithm>
#include <iterator>

namespace {

// One pixel of partial coverage a: each channel moves from the image toward
// the color by a / 255.
inline std::uint32_t BlendPixel(PixelLayout layout, std::uint32_t pixel, std::uint32_t a,
                                std::uint32_t fr, std::uint32_t fg, std::uint32_t fb) {
  const PackedColor under = memory_drawing::FromLayout(layout, pixel);
  auto blend = [a](std::uint32_t over, std::uint32_t back) {
    return (over * a + back * (255 - a) + 127) / 255;
  };
  const PackedColor mixed =
      RGB(blend(fr, RedOf(under)), blend(fg, GreenOf(under)), blend(fb, BlueOf(under)));
  return memory_drawing::ToLayout(layout, mixed);
}

}  // namespace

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
    const std::uint8_t* src = coverage + (py - y) * width - x;  // src[px] covers out[px]
    std::uint32_t* out = view.RowAt(static_cast<int>(py));
    for (long long px = left; px < right; ++px) {
      const std::uint32_t a = src[px];
      if (a == 255) {
        out[px] = solid;
      } else if (a != 0) {
        out[px] = BlendPixel(view.layout, out[px], a, fr, fg, fb);
      }
    }
  }
  return {static_cast<int>(top), static_cast<int>(std::max(top, bottom))};
}

void FindCoverageRuns(TextLine& line) {
  line.runs.clear();
  const int width = line.coverageWidth;
  for (int row = 0; row < line.coverageHeight; ++row) {
    const std::uint8_t* values = line.coverage.data() + static_cast<std::size_t>(row) * width;
    for (int column = 0; column < width;) {
      if (values[column] == 0) {
        ++column;
        continue;
      }
      const bool solid = values[column] == 255;
      const int begin = column;
      while (column < width && values[column] != 0 && (values[column] == 255) == solid) ++column;
      line.runs.push_back({row, begin, column, solid});
    }
  }
}

std::pair<int, int> BlendLine(HDC dc, int x, int y, const TextLine& line, PackedColor color) {
  const PixelView view = PixelsOf(dc);
  if (!view.pixels || line.coverage.empty()) return {0, 0};
  const std::uint32_t fr = RedOf(color), fg = GreenOf(color), fb = BlueOf(color);
  const std::uint32_t solid = memory_drawing::ToLayout(view.layout, color);
  const long long left = std::max(0LL, static_cast<long long>(x));
  const long long top = std::max(0LL, static_cast<long long>(y));
  const long long right =
      std::min<long long>(view.width, static_cast<long long>(x) + line.coverageWidth);
  const long long bottom =
      std::min<long long>(view.height, static_cast<long long>(y) + line.coverageHeight);
  // Text is mostly drawn over one color (the cleared background): the
  // blends over the first partly covered pixel's color are kept, one for
  // each coverage value, as they are first needed.
  constexpr std::uint32_t kUnknown = 0xFFFFFFFF;  // no blend has the top byte set
  std::uint32_t blends[256];
  std::fill(std::begin(blends), std::end(blends), kUnknown);
  std::uint32_t common = 0;
  bool haveCommon = false;
  for (const CoverageRun& run : line.runs) {
    const long long py = static_cast<long long>(y) + run.row;
    if (py < top || py >= bottom) continue;
    const long long begin = std::max(left, static_cast<long long>(x) + run.begin);
    const long long end = std::min(right, static_cast<long long>(x) + run.end);
    if (begin >= end) continue;
    std::uint32_t* out = view.RowAt(static_cast<int>(py));
    if (run.solid) {
      std::fill(out + begin, out + end, solid);
      continue;
    }
    if (!haveCommon) {
      common = out[begin];
      haveCommon = true;
    }
    const std::uint8_t* values =
        line.coverage.data() + static_cast<std::size_t>(run.row) * line.coverageWidth - x;
    for (long long px = begin; px < end; ++px) {
      const std::uint32_t under = out[px];
      if (under != common) {
        out[px] = BlendPixel(view.layout, under, values[px], fr, fg, fb);
        continue;
      }
      std::uint32_t& blended = blends[values[px]];
      if (blended == kUnknown) blended = BlendPixel(view.layout, under, values[px], fr, fg, fb);
      out[px] = blended;
    }
  }
  return {static_cast<int>(top), static_cast<int>(std::max(top, bottom))};
}
