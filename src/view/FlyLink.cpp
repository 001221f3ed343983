// The fly view's pairs in a fragment.
#include "FlyLink.h"

std::string FlyFragment(const CameraPose& pose) { return "view=fly&camera=" + CameraText(pose); }

std::optional<CameraPose> ParseFlyFragment(std::string_view fragment) {
  if (!fragment.empty() && fragment.front() == '#') fragment.remove_prefix(1);
  bool fly = false;
  std::optional<CameraPose> pose;
  while (!fragment.empty()) {
    const std::size_t end = fragment.find('&');
    const std::string_view pair = fragment.substr(0, end);
    fragment = end == std::string_view::npos ? std::string_view() : fragment.substr(end + 1);
    if (pair == "view=fly") fly = true;
    if (pair.substr(0, 7) == "camera=") pose = ParseCameraText(pair.substr(7));
  }
  if (!fly) return std::nullopt;
  return pose;
}
