// TextRenderer: the desktop text backend; fonts found through fontconfig,
// rendered with SDL2_ttf and blended into a backing image.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "TextBackend.h"

struct _TTF_Font;

class TextRenderer : public TextBackend {
 public:
  TextRenderer();
  ~TextRenderer() override;
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  bool Select(const std::string& name, double points) override;
  int LineWidth(const std::string& line) override;
  int LineHeight() override;
  std::pair<int, int> Draw(HDC dc, int x, int y, const std::string& line,
                           PackedColor color) override;

 private:
  _TTF_Font* Current();
  // The selected font's name and size, as the line cache knows it.
  std::string FontKey() const;
  // Sets a new line's width in the selected font.
  void Measure(const std::string& text, TextLine& line);
  // Fills a new line's coverage from the selected font's glyphs.
  void Rasterise(const std::string& text, TextLine& line);

  TextLineCache lines_;

  std::map<std::pair<std::string, int>, _TTF_Font*> fonts_;
  std::map<std::string, std::string> files_;  // family name -> font file
  std::pair<std::string, int> selected_;
  bool ttfReady_ = false;
};
