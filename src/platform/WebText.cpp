// The web flavour's text: CSS fonts on a canvas of the page's own.
#include "WebText.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>

// clang-format off
EM_JS(void, WebTextMeasure, (const char* font, const char* text, int* out), {
  HEAP32.set(markvidd.measure(UTF8ToString(font), UTF8ToString(text)), out >> 2);
});
EM_JS(void, WebTextRaster, (const char* font, const char* text, int left, int width, int height,
                            unsigned char* out), {
  markvidd.raster(UTF8ToString(font), UTF8ToString(text), left, width, height, out);
});
// clang-format on

namespace {
constexpr int kDpi = 96;
constexpr int kPointsPerInch = 72;
}  // namespace

bool WebText::Select(const std::string& name, double points) {
  const int size = std::max(1, static_cast<int>(points + 0.5));
  // Points at 96 dpi; fractions of a pixel are kept, as the desktop's
  // renderer scales the outlines without rounding the size.
  const double pixels = static_cast<double>(size) * kDpi / kPointsPerInch;
  char px[32];
  std::snprintf(px, sizeof px, "%.4gpx", pixels);
  font_ = std::string("900 ") + px + " \"" + name +
          "\", \"Arial Black\", \"Arial\", \"Helvetica\", \"Liberation Sans\", \"DejaVu Sans\", "
          "sans-serif";
  return true;  // a browser always has a font
}

void WebText::Measure(const std::string& text, TextLine& line) {
  if (!text.empty()) {
    int measured[4] = {};
    WebTextMeasure(font_.c_str(), text.c_str(), measured);
    line.width = measured[0];
    line.left = measured[2];
    line.coverageWidth = measured[2] + measured[3];
    line.coverageHeight = measured[1];
  }
}

int WebText::LineWidth(const std::string& text) {
  return lines_.Measured(font_, text, [&](TextLine& line) { Measure(text, line); }).width;
}

int WebText::LineHeight() {
  auto found = heights_.find(font_);
  if (found != heights_.end()) return found->second;
  int measured[4] = {};
  WebTextMeasure(font_.c_str(), "", measured);
  return heights_[font_] = measured[1];
}

TextLine& WebText::Rendered(const std::string& text) {
  const auto rasterise = [&](TextLine& line) {
    if (line.coverageWidth > 0 && line.coverageHeight > 0) {
      line.coverage.resize(static_cast<std::size_t>(line.coverageWidth) * line.coverageHeight);
      WebTextRaster(font_.c_str(), text.c_str(), line.left, line.coverageWidth,
                    line.coverageHeight, line.coverage.data());
    }
  };
  return lines_.Rasterised(
      font_, text, [&](TextLine& measured) { Measure(text, measured); }, rasterise);
}

std::pair<int, int> WebText::Draw(HDC dc, int x, int y, const std::string& text,
                                  PackedColor color) {
  if (text.empty() || !PixelsOf(dc).pixels) return {0, 0};
  TextLine& line = Rendered(text);
  if (line.coverage.empty()) return {0, 0};
  return BlendLine(dc, x - line.left, y, line, color);
}
