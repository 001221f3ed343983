// The web page's program: Form1 over the canvas flavour of the window. The
// address's fragment names the landscape on screen; S downloads its picture
// and heightmap.
// A fragment that names no landscape is answered with one line in the footer.
#include <emscripten.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ColorPass.h"
#include "FlyLink.h"
#include "Form1.h"
#include "Generate.h"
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
// The address alone, as the flight goes on.
EM_JS(void, PutFragment, (const char* fragment), {
  history.replaceState(null, "", "#" + UTF8ToString(fragment));
});
// What was wrong with the address, in the footer; an empty text clears it.
EM_JS(void, ShowLinkProblem, (const char* text), { markviddPage.showProblem(UTF8ToString(text)); });
// The landscape of the downloads that follow, for their text fields; the
// palette's colors (0x00BBGGRR) as the files' settings write them, "#RRGGBB".
EM_JS(void, DescribeDownloads, (float seed, float clickY, unsigned land, unsigned water,
                                const char* software), {
  const text = function (c) {
    const rgb = (c & 0xFF) << 16 | c & 0xFF00 | c >> 16 & 0xFF;
    return '#' + rgb.toString(16).toUpperCase().padStart(6, '0');
  };
  markvidd.downloadLandscape = {seed: seed, clickY: clickY, land: text(land), water: text(water),
                                software: UTF8ToString(software)};
});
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

// The fragment of what is on the screen: the landscape, and in the fly view
// the view and its pose.
std::string ScreenFragment(const Form1& form, float seed, float clickY) {
  std::string fragment = LandscapeFragment(seed, clickY);
  if (form.FlyShown) fragment += "&" + FlyFragment(form.Fly.Pose());
  return fragment;
}

// The render tool's command that writes this one output of the landscape:
// the window's size, octaves, cells, relief and palette are its defaults.
std::string OutputCommand(float seed, float clickY, const char* option, const std::string& name) {
  return "markvidd-render --seed " + NumberText(seed) + " --click-y " + NumberText(clickY) + " " +
         option + " " + name;
}

// How often the address follows the flight: browsers limit how often a page
// may rewrite it.
constexpr double kFlightAddressMilliseconds = 1000;

std::string PageFragmentText() {
  std::string fragment(static_cast<std::size_t>(PageFragmentSize()), '\0');
  PageFragment(fragment.data(), static_cast<int>(fragment.size()));
  fragment.resize(fragment.size() - 1);
  return fragment;
}

// The steps of a click (Generate, then the coloring pass) once on scratch
// grids and a scratch picture, with the form's own kept memory, and the
// status texts they report rasterised ahead: the browser compiles the hot
// code with its optimising tier and every first is paid here, while the
// invitation is on the screen, so that the first click is as quick as the
// ones after it. Nothing on the screen changes.
void WarmUp(Form1& form, WebWindow& window) {
  constexpr float kSeed = 45296.5f;
  constexpr float kClickY = 300;
  Grid heights(kDrawingSide, kDrawingSide);
  Grid slopes(kDrawingSide, kDrawingSide);
  RandomSource random;
  MemoryPicture picture(kDrawingSide, kDrawingSide, window.BackingDC());
  std::vector<std::string> texts;
  const StatusSink keep = [&texts](const std::string& text) { texts.push_back(text); };
  Generate(heights, form.Interpolation, form.GenerateMemory, random, kSeed, keep);
  ColorPass(heights, slopes, kClickY, random, picture.Dc(), keep);
  for (const std::string& text : texts) window.PrepareText(kFontName, kStatusFontSize, text);
}

}  // namespace

int main() {
  static WebWindow window(kDrawingSide, kDrawingSide);
  static Form1 form(window);
  form.Built = [](float seed, float clickY) {
    ShowLandscape(ScreenFragment(form, seed, clickY).c_str(), NumberText(seed).c_str());
  };
  form.ViewChanged = [] { form.Built(*form.PictureSeed, form.PictureClickY); };
  form.Flew = [] {
    static double last = 0;
    const double now = emscripten_get_now();
    if (now - last < kFlightAddressMilliseconds || !form.PictureSeed) return;
    last = now;
    PutFragment(ScreenFragment(form, *form.PictureSeed, form.PictureClickY).c_str());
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
    // Each file carries the tool's text fields: the command that writes it
    // by its own name, and the landscape's settings.
    const Palette palette = LandscapePalette(seed);
    DescribeDownloads(seed, clickY, palette.LandColor, palette.WaterColor,
                      "Markvidd " MARKVIDD_VERSION);
    const std::string name = PictureFileName(seed, clickY);
    const std::string heightmapName = HeightmapFileName(seed, clickY);
    window.DownloadRgbPng(picture.Dc(), name, OutputCommand(seed, clickY, "--png", name));
    window.DownloadGray16Png(gray, heights.Columns(), heights.Rows(), heightmapName,
                             OutputCommand(seed, clickY, "--heightmap-png", heightmapName));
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
  // A link of the fly view opens it at its pose, once the landscape is
  // built (which rewrites the address, so the pose is read before).
  const auto open = [](const LandscapeName& name, const std::optional<CameraPose>& pose) {
    form.BuildLandscape(name.Seed, name.ClickY);
    if (pose) form.ShowFlyView(*pose);
  };
  window.AddressChanged = [linked, open] {
    const auto pose = ParseFlyFragment(PageFragmentText());
    if (const auto name = linked()) open(*name, pose);
  };

  // The address as it is once the page can build: one changed while Load
  // let events run first came before the picture it would be built into.
  form.Load();
  const auto atLoad = linked();
  const auto poseAtLoad = ParseFlyFragment(PageFragmentText());
  if (atLoad) {
    open(*atLoad, poseAtLoad);
  } else {
    window.AfterNextFrame([] {
      if (form.Mode == Form1::State::Waiting) WarmUp(form, window);
    });
  }
  window.Run();
}
