// TextRenderer: the desktop text backend; fonts found through fontconfig,
// rendered with SDL2_ttf and blended into a backing image.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  using Line = TextLine;
  _TTF_Font* Current();
  Line& Cached(const std::string& line);

  static constexpr std::size_t kMaxCachedLines = 256;
  std::map<std::pair<std::pair<std::string, int>, std::string>, Line> lines_;

  std::map<std::pair<std::string, int>, _TTF_Font*> fonts_;
  std::map<std::string, std::string> files_;  // family name -> font file
  std::pair<std::string, int> selected_;
  bool ttfReady_ = false;
};
