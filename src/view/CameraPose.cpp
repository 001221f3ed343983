// The camera pose's text form.
#include "CameraPose.h"

#include <cmath>
#include <vector>

#include "NumberText.h"

namespace {

constexpr const char* kFields = "X,Y,ALTITUDE,HEADING,PITCH";
constexpr int kFieldCount = 5;

std::vector<std::string_view> SplitAtCommas(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

void Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

}  // namespace

std::string CameraText(const CameraPose& pose) {
  return NumberText(pose.X) + "," + NumberText(pose.Y) + "," + NumberText(pose.Altitude) + "," +
         NumberText(pose.Heading) + "," + NumberText(pose.Pitch);
}

std::optional<CameraPose> ParseCameraText(std::string_view text, std::string* error) {
  const std::vector<std::string_view> pieces = SplitAtCommas(text);
  if (static_cast<int>(pieces.size()) != kFieldCount) {
    Fail(error, "'" + std::string(text) + "' has " + std::to_string(pieces.size()) +
                    " values, not the 5 of " + kFields);
    return std::nullopt;
  }
  float values[kFieldCount] = {};
  static constexpr const char* kNames[kFieldCount] = {"X", "Y", "ALTITUDE", "HEADING", "PITCH"};
  for (int i = 0; i < kFieldCount; ++i) {
    const std::optional<float> value = ParseNumber(pieces[i]);
    if (!value || !std::isfinite(*value)) {
      Fail(error, std::string(kNames[i]) + " '" + std::string(pieces[i]) + "' is not a number");
      return std::nullopt;
    }
    values[i] = *value;
  }
  const CameraPose pose{values[0], values[1], values[2], values[3], values[4]};
  if (!(std::fabs(pose.Altitude) <= kMaxAltitude)) {
    Fail(error, "ALTITUDE " + std::string(pieces[2]) + " is out of range: it must be " +
                    NumberText(-kMaxAltitude) + " ... " + NumberText(kMaxAltitude));
    return std::nullopt;
  }
  if (!(std::fabs(pose.Pitch) <= kMaxPitch)) {
    Fail(error, "PITCH " + std::string(pieces[4]) + " is out of range: it must be " +
                    NumberText(-kMaxPitch) + " ... " + NumberText(kMaxPitch));
    return std::nullopt;
  }
  return pose;
}

std::string ViewCommand(float seed, float clickY, const CameraPose& pose) {
  return "markvidd-render --seed " + NumberText(seed) + " --click-y " + NumberText(clickY) +
         " --view view.png --camera " + CameraText(pose);
}
