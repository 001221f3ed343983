// TextBackend: how a flavour of the window measures and draws lines of text.
// The desktop flavours use fontconfig and SDL2_ttf (TextRenderer), the web
// flavour the browser's own fonts; both hand over glyph coverage that
// BlendCoverage lays over the backing image, so Print looks the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "MemoryDrawing.h"
#include "PackedColor.h"

// A stretch of one row of a line's coverage that is not empty: all solid,
// or of partial values (empty pixels are not in any run).
struct CoverageRun {
  int row;
  int begin;  // columns begin ... end - 1
  int end;
  bool solid;
};

// A line as measured and rasterised once in one font: status texts repeat
// with every landscape, so each backend keeps its lines (TextLineCache).
struct TextLine {
  int width = 0;  // advance width, for centering
  bool rendered = false;
  int left = 0;  // how far the glyphs reach left of the cursor
  int coverageWidth = 0;  // size of the rasterised coverage
  int coverageHeight = 0;
  std::vector<std::uint8_t> coverage;  // 0 ... 255 per pixel
  // The coverage's runs, row by row (FindCoverageRuns): most of a line is
  // empty or solid, and drawing it then costs a run each. Row r's runs are
  // runs[rowRuns[r]] ... runs[rowRuns[r + 1] - 1]; their span, from the
  // first one's begin to the last one's end, is kept from spanAt[r] on in
  // blended.pixels.
  std::vector<CoverageRun> runs;
  std::vector<int> rowRuns;
  std::vector<std::size_t> spanAt;
  // The rows' spans as BlendLine last laid the whole line over one color of
  // the image: a status text is drawn again and again over the cleared
  // background, and each row found over that color again is copied from
  // here.
  struct Blended {
    bool valid = false;
    std::uint32_t under = 0;  // the image's pixel under them, in its layout
    PackedColor color = 0;
    PixelLayout layout = PixelLayout::Packed;
    std::vector<std::uint32_t> pixels;
  } blended;
};

// Fills line.runs, rowRuns and spanAt from line.coverage, once the coverage
// is rasterised, and forgets line.blended.
void FindCoverageRuns(TextLine& line);

// Blends `color` into the image at (x, y) by the line's coverage as
// BlendCoverage does, run by run, and keeps or uses line.blended. Returns the
// rows [first, second) it may have changed.
std::pair<int, int> BlendLine(HDC dc, int x, int y, TextLine& line, PackedColor color);

// The lines a backend has measured and rasterised, by font and text. Holds
// at most kMaxLines; a full cache starts afresh.
class TextLineCache {
 public:
  using Step = std::function<void(TextLine&)>;

  // The line of `text` in `font` (any text that names the font and its
  // size); `measure` sets up a line met for the first time: its width, and
  // what else the backend knows before rasterising it.
  TextLine& Measured(const std::string& font, const std::string& text, const Step& measure);

  // The same line, ready to draw: the first time, `rasterise` fills its
  // coverage (coverageWidth x coverageHeight values), whose runs are then
  // found; a line left without coverage is not tried again.
  TextLine& Rasterised(const std::string& font, const std::string& text, const Step& measure,
                       const Step& rasterise);

 private:
  static constexpr std::size_t kMaxLines = 256;
  std::map<std::pair<std::string, std::string>, TextLine> lines_;
};

class TextBackend {
 public:
  virtual ~TextBackend() = default;

  // Selects the font by family name and size in points at 96 dpi. Returns
  // false when no font can be had at all.
  virtual bool Select(const std::string& name, double points) = 0;

  // Width and height in pixels of one line in the selected font.
  virtual int LineWidth(const std::string& line) = 0;
  virtual int LineHeight() = 0;

  // Draws one line with its top-left corner at (x, y), blended over what the
  // image holds (no background fill), clipped to the image. Returns the rows
  // [first, second) it may have changed.
  virtual std::pair<int, int> Draw(HDC dc, int x, int y, const std::string& line,
                                   PackedColor color) = 0;
};

// Blends `color` into the image at (x, y) by a coverage mask of
// width x height values 0 ... 255, row by row, clipped to the image. Each
// channel moves from the image toward the color by the coverage. Returns the
// rows [first, second) it may have changed. This is the plain pixel-by-pixel
// blend that defines BlendLine, which the backends draw with.
std::pair<int, int> BlendCoverage(HDC dc, int x, int y, const std::uint8_t* coverage, int width,
                                  int height, PackedColor color);
