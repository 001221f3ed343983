// The blend every text backend uses to lay glyph coverage over the backing
// image, and the cache of their lines.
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

TextLine& TextLineCache::Measured(const std::string& font, const std::string& text,
                                  const Step& measure) {
  auto key = std::make_pair(font, text);
  auto found = lines_.find(key);
  if (found != lines_.end()) return found->second;
  if (lines_.size() >= kMaxLines) lines_.clear();
  TextLine& line = lines_[std::move(key)];
  measure(line);
  return line;
}

TextLine& TextLineCache::Rasterised(const std::string& font, const std::string& text,
                                    const Step& measure, const Step& rasterise) {
  TextLine& line = Measured(font, text, measure);
  if (!line.rendered) {
    line.rendered = true;
    rasterise(line);
    if (!line.coverage.empty()) FindCoverageRuns(line);
  }
  return line;
}

namespace {

// The part of the image a line drawn at (x, y) covers: columns left ...
// right - 1 of rows top ... bottom - 1.
struct LineArea {
  long long left, top, right, bottom;
  bool whole;  // nothing of the line is clipped
};

LineArea AreaOf(const PixelView& view, int x, int y, const TextLine& line) {
  LineArea area{};
  area.left = std::max(0LL, static_cast<long long>(x));
  area.top = std::max(0LL, static_cast<long long>(y));
  area.right = std::min<long long>(view.width, static_cast<long long>(x) + line.coverageWidth);
  area.bottom = std::min<long long>(view.height, static_cast<long long>(y) + line.coverageHeight);
  area.whole = area.left == x && area.top == y && area.right == x + line.coverageWidth &&
               area.bottom == y + line.coverageHeight;
  return area;
}

// What a row of the line covers on the image: out[begin ... end - 1], the
// stretch from its first run to its last, clipped.
struct RowSpan {
  std::uint32_t* out;  // the image's row
  long long begin, end;
  std::uint32_t under;  // the image's pixel at begin
  bool overOne;         // the stretch is whole and lies over `under` alone
};

// Row r's span; false when the row is empty or off the image.
bool SpanOfRow(const PixelView& view, const LineArea& area, int x, int y, const TextLine& line,
               int r, RowSpan& span) {
  const int firstRun = line.rowRuns[r];
  const int endRun = line.rowRuns[r + 1];
  const long long py = static_cast<long long>(y) + r;
  if (firstRun == endRun || py < area.top || py >= area.bottom) return false;
  const long long spanBegin = static_cast<long long>(x) + line.runs[firstRun].begin;
  const long long spanEnd = static_cast<long long>(x) + line.runs[endRun - 1].end;
  span.begin = std::max(area.left, spanBegin);
  span.end = std::min(area.right, spanEnd);
  if (span.begin >= span.end) return false;
  span.out = view.RowAt(static_cast<int>(py));
  span.under = span.out[span.begin];
  span.overOne = span.begin == spanBegin && span.end == spanEnd &&
                 AllEqual(span.out + span.begin, span.end - span.begin, span.under);
  return true;
}

// The color's blends. Text is mostly drawn over one color (the cleared
// background): the blends over the first partly covered pixel's color are
// kept, one for each coverage value, as they are first needed.
class Blends {
 public:
  Blends(PixelLayout layout, PackedColor color)
      : layout_(layout), fr_(RedOf(color)), fg_(GreenOf(color)), fb_(BlueOf(color)),
        solid_(memory_drawing::ToLayout(layout, color)) {
    std::fill(std::begin(table_), std::end(table_), kUnknown);
  }

  // The color itself, for solid coverage.
  std::uint32_t Solid() const { return solid_; }

  // The pixel under partial coverage a.
  std::uint32_t Over(std::uint32_t pixel, std::uint32_t a) {
    if (!haveCommon_) {
      common_ = pixel;
      haveCommon_ = true;
    }
    if (pixel != common_) return BlendPixel(layout_, pixel, a, fr_, fg_, fb_);
    std::uint32_t& blended = table_[a];
    if (blended == kUnknown) blended = BlendPixel(layout_, pixel, a, fr_, fg_, fb_);
    return blended;
  }

 private:
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;  // no blend has the top byte set
  PixelLayout layout_;
  std::uint32_t fr_, fg_, fb_;
  std::uint32_t solid_;
  std::uint32_t common_ = 0;
  bool haveCommon_ = false;
  std::uint32_t table_[256];
};

// Lays row r's runs over the image's row `out`: solid runs are filled, the
// partly covered pixels blended; empty pixels stay as they are.
void BlendRow(const TextLine& line, int r, int x, const LineArea& area, std::uint32_t* out,
              Blends& blends) {
  for (int k = line.rowRuns[r]; k < line.rowRuns[r + 1]; ++k) {
    const CoverageRun& run = line.runs[k];
    const long long runBegin = std::max(area.left, static_cast<long long>(x) + run.begin);
    const long long runEnd = std::min(area.right, static_cast<long long>(x) + run.end);
    if (runBegin >= runEnd) continue;
    if (run.solid) {
      std::fill(out + runBegin, out + runEnd, blends.Solid());
      continue;
    }
    const std::uint8_t* values =
        line.coverage.data() + static_cast<std::size_t>(run.row) * line.coverageWidth - x;
    for (long long px = runBegin; px < runEnd; ++px) out[px] = blends.Over(out[px], values[px]);
  }
}

// One draw's use of line.blended. The kept rows serve the rows over the
// color they were blended over, in the same color and layout. A line drawn
// whole, every row over one color, keeps its rows for next time (unless the
// kept ones were for that color). Which of the two happens is settled at the
// first row on the image.
class KeptRows {
 public:
  KeptRows(TextLine& line, PackedColor color, PixelLayout layout, bool whole)
      : line_(line), kept_(line.blended), color_(color), layout_(layout), whole_(whole),
        use_(kept_.valid && kept_.color == color && kept_.layout == layout) {}

  // Copies row r from the kept rows if they serve it; false if it must be
  // blended.
  bool Copy(int r, const RowSpan& span) {
    if (firstRow_) Settle(span.under);
    if (!use_ || !span.overOne || span.under != kept_.under) return false;
    std::copy_n(kept_.pixels.data() + line_.spanAt[r], span.end - span.begin,
                span.out + span.begin);
    return true;
  }

  // After row r was blended: keeps it while every row so far was over the
  // first row's color.
  void Keep(int r, const RowSpan& span) {
    keep_ = keep_ && span.overOne && span.under == keepUnder_;
    if (keep_) {
      std::copy(span.out + span.begin, span.out + span.end,
                kept_.pixels.data() + line_.spanAt[r]);
    }
  }

  // After the last row: the kept rows are whole, or stay forgotten.
  void Finish() {
    if (!keep_) return;
    kept_.valid = true;
    kept_.under = keepUnder_;
    kept_.color = color_;
    kept_.layout = layout_;
  }

 private:
  void Settle(std::uint32_t under) {
    firstRow_ = false;
    use_ = use_ && under == kept_.under;
    keep_ = whole_ && !use_;
    keepUnder_ = under;
    if (keep_) {
      kept_.valid = false;
      kept_.pixels.resize(line_.spanAt.back());
    }
  }

  const TextLine& line_;
  TextLine::Blended& kept_;
  PackedColor color_;
  PixelLayout layout_;
  bool whole_;
  bool use_;
  bool keep_ = false;
  bool firstRow_ = true;
  std::uint32_t keepUnder_ = 0;
};

}  // namespace

std::pair<int, int> BlendLine(HDC dc, int x, int y, TextLine& line, PackedColor color) {
  const PixelView view = PixelsOf(dc);
  if (!view.pixels || line.coverage.empty()) return {0, 0};
  const LineArea area = AreaOf(view, x, y, line);
  Blends blends(view.layout, color);
  KeptRows kept(line, color, view.layout, area.whole);
  for (int r = 0; r < line.coverageHeight; ++r) {
    RowSpan span{};
    if (!SpanOfRow(view, area, x, y, line, r, span)) continue;
    if (kept.Copy(r, span)) continue;
    BlendRow(line, r, x, area, span.out, blends);
    kept.Keep(r, span);
  }
  kept.Finish();
  return {static_cast<int>(area.top), static_cast<int>(std::max(area.top, area.bottom))};
}
