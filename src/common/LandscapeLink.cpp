// The fragment and file name forms of a landscape's seed and click height.
#include "LandscapeLink.h"

#include <algorithm>

#include "NumberText.h"

std::string LandscapeFragment(float seed, float clickY) {
  return "seed=" + NumberText(seed) + "&y=" + NumberText(clickY);
}

std::optional<LandscapeName> ParseLandscapeFragment(std::string_view fragment,
                                                    LinkError* error) {
  const auto fail = [error](LinkError why) -> std::optional<LandscapeName> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (fragment.starts_with('#')) fragment.remove_prefix(1);
  if (fragment.empty()) return fail(LinkError::Empty);
  std::optional<float> seed, clickY;
  while (!fragment.empty()) {
    const std::size_t end = std::min(fragment.find('&'), fragment.size());
    const std::string_view pair = fragment.substr(0, end);
    fragment.remove_prefix(end == fragment.size() ? end : end + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = pair.substr(0, equals);
    const bool isSeed = key == "seed";
    if (!isSeed && key != "y") continue;
    std::optional<float>& target = isSeed ? seed : clickY;
    if (target.has_value()) return fail(isSeed ? LinkError::SeedRepeated : LinkError::ClickYRepeated);
    target = ParseNumber(pair.substr(equals + 1));
    if (!target.has_value()) {
      return fail(isSeed ? LinkError::SeedNotANumber : LinkError::ClickYNotANumber);
    }
  }
  if (!seed && !clickY) return fail(LinkError::NoSeedNorClickY);
  if (!seed) return fail(LinkError::NoSeed);
  if (!clickY) return fail(LinkError::NoClickY);
  if (error) *error = LinkError::None;
  return LandscapeName{*seed, *clickY};
}

std::string LandscapeFileStem(float seed, float clickY) {
  return "markvidd-" + NumberText(seed) + "-" + NumberText(clickY);
}

std::string PictureFileName(float seed, float clickY) {
  return LandscapeFileStem(seed, clickY) + std::string(kPictureEnding);
}

std::string HeightmapFileName(float seed, float clickY) {
  return LandscapeFileStem(seed, clickY) + std::string(kHeightmapEnding);
}
