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

// Whether pixels[0 ... count - 1] all equal `value`, eight at a time (a block
// of a fixed size, which the compiler tests in a few vector instructions).
bool AllEqual(const std::uint32_t* pixels, long long count, std::uint32_t value) {
  long long i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint32_t differs = 0;
    for (int k = 0; k < 8; ++k) differs |= pixels[i + k] ^ value;
    if (differs != 0) return false;
  }
  for (; i < count; ++i) {
    if (pixels[i] != value) return false;
  }
  return true;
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
  line.rowRuns.assign(1, 0);
  line.spanAt.assign(1, 0);
  line.blended = {};
  const int width = line.coverageWidth;
  for (int row = 0; row < line.coverageHeight; ++row) {
    const std::uint8_t* values = line.coverage.data() + static_cast<std::size_t>(row) * width;
    const std::size_t first = line.runs.size();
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
    const std::size_t span =
        line.runs.size() > first ? line.runs.back().end - line.runs[first].begin : 0;
    line.rowRuns.push_back(static_cast<int>(line.runs.size()));
    line.spanAt.push_back(line.spanAt.back() + span);
  }
}

std::pair<int, int> BlendLine(HDC dc, int x, int y, TextLine& line, PackedColor color) {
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
  // The kept rows serve the rows over the color they were blended over. A
  // line drawn whole, every row over one color, keeps its rows for next time
  // (unless the kept ones were for that color).
  TextLine::Blended& kept = line.blended;
  const bool whole = left == x && top == y && right == x + line.coverageWidth &&
                     bottom == y + line.coverageHeight;
  bool useKept = kept.valid && kept.color == color && kept.layout == view.layout;
  bool keep = false;
  bool firstRow = true;
  std::uint32_t keepUnder = 0;
  for (int r = 0; r < line.coverageHeight; ++r) {
    const int firstRun = line.rowRuns[r];
    const int endRun = line.rowRuns[r + 1];
    const long long py = static_cast<long long>(y) + r;
    if (firstRun == endRun || py < top || py >= bottom) continue;
    const long long spanBegin = static_cast<long long>(x) + line.runs[firstRun].begin;
    const long long spanEnd = static_cast<long long>(x) + line.runs[endRun - 1].end;
    const long long begin = std::max(left, spanBegin);
    const long long end = std::min(right, spanEnd);
    if (begin >= end) continue;
    std::uint32_t* out = view.RowAt(static_cast<int>(py));
    const std::uint32_t under = out[begin];
    const bool overOne =
        begin == spanBegin && end == spanEnd && AllEqual(out + begin, end - begin, under);
    if (firstRow) {
      firstRow = false;
      useKept = useKept && under == kept.under;
      keep = whole && !useKept;
      keepUnder = under;
      if (keep) {
        kept.valid = false;
        kept.pixels.resize(line.spanAt.back());
      }
    }
    if (useKept && overOne && under == kept.under) {
      std::copy_n(kept.pixels.data() + line.spanAt[r], end - begin, out + begin);
      continue;
    }
    for (int k = firstRun; k < endRun; ++k) {
      const CoverageRun& run = line.runs[k];
      const long long runBegin = std::max(left, static_cast<long long>(x) + run.begin);
      const long long runEnd = std::min(right, static_cast<long long>(x) + run.end);
      if (runBegin >= runEnd) continue;
      if (run.solid) {
        std::fill(out + runBegin, out + runEnd, solid);
        continue;
      }
      if (!haveCommon) {
        common = out[runBegin];
        haveCommon = true;
      }
      const std::uint8_t* values =
          line.coverage.data() + static_cast<std::size_t>(run.row) * line.coverageWidth - x;
      for (long long px = runBegin; px < runEnd; ++px) {
        const std::uint32_t pixel = out[px];
        if (pixel != common) {
          out[px] = BlendPixel(view.layout, pixel, values[px], fr, fg, fb);
          continue;
        }
        std::uint32_t& blended = blends[values[px]];
        if (blended == kUnknown) blended = BlendPixel(view.layout, pixel, values[px], fr, fg, fb);
        out[px] = blended;
      }
    }
    keep = keep && overOne && under == keepUnder;
    if (keep) std::copy(out + begin, out + end, kept.pixels.data() + line.spanAt[r]);
  }
  if (keep) {
    kept.valid = true;
    kept.under = keepUnder;
    kept.color = color;
    kept.layout = view.layout;
  }
  return {static_cast<int>(top), static_cast<int>(std::max(top, bottom))};
}
