// CameraPose: where the fly view's camera is and where it looks, and the
// text form "X,Y,ALTITUDE,HEADING,PITCH" that the render tool's --camera,
// the printed command lines and the page's address use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// X and Y are a point of the landscape in its pixels (columns to the right,
// rows down), any finite value: the landscape repeats, so X and X plus the
// landscape's width show the same. Altitude is in height units, the units of
// the heights and the sea level. Heading is in degrees clockwise from the top
// of the picture (0 looks toward row 0, 90 toward the right), any finite
// value. Pitch is in degrees, positive looking up, within +-kMaxPitch.
struct CameraPose {
  float X = 0;
  float Y = 0;
  float Altitude = 0;
  float Heading = 0;
  float Pitch = 0;

  bool operator==(const CameraPose&) const = default;
};

// The altitudes and pitches a pose may have.
constexpr float kMaxAltitude = 100000;
constexpr float kMaxPitch = 60;

// "286.5,286.5,400,0,0": each value as the shortest text that reads back
// as the same float (NumberText).
std::string CameraText(const CameraPose& pose);

// Reads five comma-separated numbers (ParseNumber's form) into a pose. On
// failure returns nothing and puts into error a one-line reason, such as
// "'1,2,3' has 3 values, not the 5 of X,Y,ALTITUDE,HEADING,PITCH".
std::optional<CameraPose> ParseCameraText(std::string_view text, std::string* error = nullptr);

// The command that renders the fly view of a landscape from a pose:
// "markvidd-render --seed 45296.5 --click-y 300 --view view.png
// --camera 286.5,286.5,400,0,-6".
std::string ViewCommand(float seed, float clickY, const CameraPose& pose);
