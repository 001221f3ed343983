// The web page's program: Form1 over the canvas flavour of the window. The
// address's fragment names the landscape on screen; S downloads its picture
// and heightmap.
// A fragment that names no landscape is answered with one line in the footer.
#include <emscripten.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Form1.h"
#include "HeightmapValue.h"
#include "LandscapeLink.h"
#include "NumberText.h"
#include "RenderLandscape.h"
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
  // S saves the landscape on the screen as the render tool writes it: the
  // browser downloads the picture and its 16-bit heightmap, made again from
  // the seed and click as the tool makes them.
  form.SaveFiles = [](float seed, float clickY) -> std::optional<std::string> {
    static InterpolationState state;
    static RandomSource random;
    static MemoryPicture picture(kDrawingSide, kDrawingSide, window.BackingDC());
    const Grid heights = RenderLandscape(kDrawingSide, kDrawingSide, seed, clickY, state, random,
                                         picture.Dc(), [](const std::string&) {});
    std::vector<std::uint16_t> gray;
    gray.reserve(static_cast<std::size_t>(heights.Columns()) * heights.Rows());
    for (int y = 0; y < heights.Rows(); ++y) {
      for (int x = 0; x < heights.Columns(); ++x) gray.push_back(HeightmapValue(heights(x, y)));
    }
    const std::string description = ReplayCommand(seed, clickY);
    const std::string name = PictureFileName(seed, clickY);
    window.DownloadRgbPng(picture.Dc(), name, description);
    window.DownloadGray16Png(gray, heights.Columns(), heights.Rows(),
                             HeightmapFileName(seed, clickY), description);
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
