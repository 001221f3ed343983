// The web page's program: Form1 over the canvas flavour of the window. The
// address's fragment names the landscape on screen; S downloads its picture.
#include <emscripten.h>

#include <optional>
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

std::string PageFragmentText() {
  std::string fragment(static_cast<std::size_t>(PageFragmentSize()), '\0');
  PageFragment(fragment.data(), static_cast<int>(fragment.size()));
  fragment.resize(fragment.size() - 1);
  return fragment;
}

}  // namespace

int main() {
  static WebWindow window(kDrawingSide, kDrawingSide);
  static Form1 form(window);
  form.Built = [](float seed, float clickY) {
    ShowLandscape(LandscapeFragment(seed, clickY).c_str(), NumberText(seed).c_str());
  };
  // S saves the picture on the screen: the browser downloads it.
  form.SaveFiles = [](float seed, float clickY) -> std::optional<std::string> {
    const std::string name = PictureFileName(seed, clickY);
    window.Download(form.BufferDC, name);
    return name;
  };
  // A landscape named in the address, at load and when the user changes it.
  const auto linked = [] { return ParseLandscapeFragment(PageFragmentText()); };
  window.AddressChanged = [linked] {
    if (const auto name = linked()) form.BuildLandscape(name->Seed, name->ClickY);
  };

  const auto atLoad = linked();
  form.Load();
  if (atLoad) form.BuildLandscape(atLoad->Seed, atLoad->ClickY);
  window.Run();
}
