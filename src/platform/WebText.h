// WebText: the text backend of the web flavour, with the browser's own fonts
// (the heaviest weight of the family, with common fallbacks), measured and
// rasterised on a canvas and blended into the backing image like the
// desktop's glyphs.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TextBackend.h"

class WebText : public TextBackend {
 public:
  bool Select(const std::string& name, double points) override;
  int LineWidth(const std::string& line) override;
  int LineHeight() override;
  std::pair<int, int> Draw(HDC dc, int x, int y, const std::string& line,
                           PackedColor color) override;

  // Measures and rasterises a line in the selected font ahead of its first
  // Draw, which then only blends it.
  void Prepare(const std::string& line) { Rendered(line); }

 private:
  // Sets a new line's width and the size of its coverage in the selected font.
  void Measure(const std::string& text, TextLine& line);
  TextLine& Rendered(const std::string& line);

  TextLineCache lines_;                 // by CSS font and text
  std::map<std::string, int> heights_;  // CSS font -> line height
  std::string font_;  // the selected font as CSS
};
