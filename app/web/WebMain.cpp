// The web page's program: Form1 over the canvas flavour of the window. The
// address's fragment names the landscape on screen, the S key downloads it.
#include <emscripten.h>

#include <string>

#include "Form1.h"
#include "LandscapeLink.h"
#include "NumberText.h"
#include "WebWindow.h"

// clang-format off
EM_JS(int, PageFragmentSize, (), { return lengthBytesUTF8(location.hash) + 1; });
EM_JS(void, PageFragment, (char* out, int size), { stringToUTF8(location.hash, out, size); });
// Puts the landscape into the address, so that copying it shares what is on
// screen, and its seed into the footer.
EM_JS(void, ShowLandscape, (const char* fragment, const char* seed), {
  history.replaceState(null, "", "#" + UTF8ToString(fragment));
  const footer = document.getElementById('seed');
  if (footer) footer.textContent = 'Frö ' + UTF8ToString(seed);
});
// clang-format on

namespace {
constexpr int kDrawingSide = 573;
}  // namespace

int main() {
  static WebWindow window(kDrawingSide, kDrawingSide);
  static Form1 form(window);
  form.Built = [](float seed, float clickY) {
    ShowLandscape(LandscapeFragment(seed, clickY).c_str(), NumberText(seed).c_str());
  };
  window.KeyDown = [](const std::string& key) {
    // While a landscape is being built the picture is half drawn: no save.
    if (key != "s" || form.Mode != Form1::State::Scrolling || !form.PictureSeed) return;
    window.Download(form.BufferDC, PictureFileName(*form.PictureSeed, form.PictureClickY));
  };

  std::string fragment(static_cast<std::size_t>(PageFragmentSize()), '\0');
  PageFragment(fragment.data(), static_cast<int>(fragment.size()));
  fragment.resize(fragment.size() - 1);
  const auto linked = ParseLandscapeFragment(fragment);

  form.Load();
  if (linked) form.BuildLandscape(linked->Seed, linked->ClickY);
  window.Run();
}
