// The web page's program: Form1 over the canvas flavour of the window. The
// address's fragment names the landscape on screen; S downloads its picture.
// A fragment that names no landscape is answered with one line in the footer.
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
  markviddPage.showSeed(UTF8ToString(seed));
});
// What was wrong with the address, in the footer; an empty text clears it.
EM_JS(void, ShowLinkProblem, (const char* text), { markviddPage.showProblem(UTF8ToString(text)); });
// clang-format on

namespace {

// The footer's line for a fragment the page cannot use, in the page's language.
const char* LinkProblemText(LinkError error) {
  switch (error) {
    case LinkError::None:
    case LinkError::Empty:
      return "";
    case LinkError::NoSeed:
      return "Länken anger inget frö (seed)";
    case LinkError::NoClickY:
      return "Länken anger ingen höjd (y)";
    case LinkError::NoSeedNorClickY:
      return "Länken anger inget landskap (seed och y)";
    case LinkError::SeedNotANumber:
      return "Fröet i länken är inget tal";
    case LinkError::ClickYNotANumber:
      return "Höjden i länken är inget tal";
    case LinkError::SeedRepeated:
      return "Länken anger fröet två gånger";
    case LinkError::ClickYRepeated:
      return "Länken anger höjden två gånger";
  }
  return "";
}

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
  // A landscape named in the address, at load and when the user changes it;
  // an address that names none says why and leaves the screen as it is.
  const auto linked = [] {
    LinkError error = LinkError::None;
    const auto name = ParseLandscapeFragment(PageFragmentText(), &error);
    ShowLinkProblem(LinkProblemText(error));
    return name;
  };
  window.AddressChanged = [linked] {
    if (const auto name = linked()) form.BuildLandscape(name->Seed, name->ClickY);
  };

  const auto atLoad = linked();
  form.Load();
  if (atLoad) form.BuildLandscape(atLoad->Seed, atLoad->ClickY);
  window.Run();
}
