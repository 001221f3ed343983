// Text rendering for the desktop windows: fontconfig picks the font file that
// best matches the requested family (heavy weight), SDL2_ttf renders it at
// 96 dpi.
#include "TextRenderer.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kDpi = 96;

// The font file fontconfig matches for the family in its heaviest weight, or
// "" if there is none (no fonts installed at all).
std::string FindFontFile(const std::string& family) {
  std::string file;
  if (!FcInit()) return file;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BLACK);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
      file = reinterpret_cast<const char*>(path);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

}  // namespace

TextRenderer::TextRenderer() {
  ttfReady_ = TTF_WasInit() > 0 || TTF_Init() == 0;
}

TextRenderer::~TextRenderer() {
  for (auto& entry : fonts_) {
    if (entry.second) TTF_CloseFont(entry.second);
  }
}

bool TextRenderer::Select(const std::string& name, double points) {
  selected_ = {name, std::max(1, static_cast<int>(points + 0.5))};
  return Current() != nullptr;
}

TTF_Font* TextRenderer::Current() {
  auto found = fonts_.find(selected_);
  if (found != fonts_.end()) return found->second;

  TTF_Font* font = nullptr;
  if (ttfReady_) {
    auto file = files_.find(selected_.first);
    if (file == files_.end()) {
      file = files_.emplace(selected_.first, FindFontFile(selected_.first)).first;
      if (file->second.empty()) {
        std::fprintf(stderr, "markvidd: no font found for \"%s\"; texts will not be shown\n",
                     selected_.first.c_str());
      }
    }
    if (!file->second.empty()) {
      font = TTF_OpenFontDPI(file->second.c_str(), selected_.second, kDpi, kDpi);
      if (!font) {
        std::fprintf(stderr, "markvidd: cannot open font %s: %s\n", file->second.c_str(),
                     TTF_GetError());
      }
    }
  }
  fonts_[selected_] = font;  // a failure is remembered too, so it is reported once
  return font;
}

std::string TextRenderer::FontKey() const {
  return std::to_string(selected_.second) + "pt " + selected_.first;
}

void TextRenderer::Measure(const std::string& text, TextLine& line) {
  TTF_Font* font = Current();
  int w = 0, h = 0;
  if (font && !text.empty() && TTF_SizeUTF8(font, text.c_str(), &w, &h) == 0) line.width = w;
}

int TextRenderer::LineWidth(const std::string& text) {
  return lines_.Measured(FontKey(), text, [&](TextLine& line) { Measure(text, line); }).width;
}

int TextRenderer::LineHeight() {
  TTF_Font* font = Current();
  return font ? TTF_FontHeight(font) : 0;
}

void TextRenderer::Rasterise(const std::string& text, TextLine& line) {
  SDL_Surface* rendered =
      TTF_RenderUTF8_Blended(Current(), text.c_str(), SDL_Color{255, 255, 255, 255});
  SDL_Surface* glyphs =
      rendered ? SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
  if (glyphs) {
    line.coverageWidth = glyphs->w;
    line.coverageHeight = glyphs->h;
    line.coverage.resize(static_cast<std::size_t>(glyphs->w) * glyphs->h);
    for (int py = 0; py < glyphs->h; ++py) {
      const auto* src = reinterpret_cast<const std::uint32_t*>(
          static_cast<const std::uint8_t*>(glyphs->pixels) + py * glyphs->pitch);
      for (int px = 0; px < glyphs->w; ++px) {
        line.coverage[static_cast<std::size_t>(py) * glyphs->w + px] =
            static_cast<std::uint8_t>(src[px] >> 24);
      }
    }
  }
  SDL_FreeSurface(glyphs);
  SDL_FreeSurface(rendered);
}

std::pair<int, int> TextRenderer::Draw(HDC dc, int x, int y, const std::string& text,
                                       PackedColor color) {
  if (!Current() || text.empty() || !PixelsOf(dc).pixels) return {0, 0};
  TextLine& line = lines_.Rasterised(
      FontKey(), text, [&](TextLine& measured) { Measure(text, measured); },
      [&](TextLine& rasterised) { Rasterise(text, rasterised); });
  return BlendLine(dc, x, y, line, color);
}
