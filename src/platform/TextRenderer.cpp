// Text rendering for the windows: fontconfig picks the font file that best
// matches the requested family (heavy weight), SDL2_ttf renders it at 96 dpi.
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

int TextRenderer::LineWidth(const std::string& line) {
  TTF_Font* font = Current();
  int w = 0, h = 0;
  if (!font || line.empty() || TTF_SizeUTF8(font, line.c_str(), &w, &h) != 0) return 0;
  return w;
}

int TextRenderer::LineHeight() {
  TTF_Font* font = Current();
  return font ? TTF_FontHeight(font) : 0;
}

void TextRenderer::Draw(HDC dc, int x, int y, const std::string& line, PackedColor color) {
  TTF_Font* font = Current();
  const PixelView view = PixelsOf(dc);
  if (!font || line.empty() || !view.pixels) return;
  SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, line.c_str(), SDL_Color{255, 255, 255, 255});
  if (!rendered) return;
  SDL_Surface* glyphs = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(rendered);
  if (!glyphs) return;

  // Coverage comes in the alpha channel; each channel is blended with it
  // between the image and the text color.
  const std::uint32_t fr = RedOf(color), fg = GreenOf(color), fb = BlueOf(color);
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(view.width, x + glyphs->w), y1 = std::min(view.height, y + glyphs->h);
  for (int py = y0; py < y1; ++py) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(glyphs->pixels) + (py - y) * glyphs->pitch);
    std::uint32_t* out = view.RowAt(py);
    for (int px = x0; px < x1; ++px) {
      const std::uint32_t a = src[px - x] >> 24;
      if (a == 0) continue;
      const PackedColor under = memory_drawing::FromLayout(view.layout, out[px]);
      auto blend = [a](std::uint32_t over, std::uint32_t back) {
        return (over * a + back * (255 - a) + 127) / 255;
      };
      const PackedColor mixed = RGB(blend(fr, RedOf(under)), blend(fg, GreenOf(under)),
                                    blend(fb, BlueOf(under)));
      out[px] = memory_drawing::ToLayout(view.layout, mixed);
    }
  }
  SDL_FreeSurface(glyphs);
}
