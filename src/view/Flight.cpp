// The flight: steering, the eased altitude and the kept landscape.
#include "Flight.h"

#include <algorithm>
#include <cmath>

#include "Angles.h"

namespace {

// Turn and speed for the pointer's speeds: a pointer at the window's edge
// (a speed of about 14) turns about 85 degrees a second, or flies about 170
// pixels of the landscape a second.
constexpr double kDegreesPerSpeed = 6;
constexpr double kPixelsPerSpeed = 12;
// How quickly the altitude follows the ground: the part of the way to its
// target covered in a second.
constexpr double kEaseRate = 2.5;
// The points ahead whose ground the camera rises for in advance.
constexpr double kLookAhead[] = {0, 12, 24, 48, 96};

double Wrapped(double v, double period) {
  double w = std::fmod(v, period);
  if (w < 0) w += period;
  return w;
}

}  // namespace

void Flight::SetLandscape(Grid&& Heights, float ClickY, const PixelView& picture) {
  view_.SetLandscape(Heights, ClickY, picture);
  heights_ = std::move(Heights);
  // A flight going on over a new landscape is lifted above its ground at
  // once, so that its pose is the one its first frame shows.
  if (started_) Advance(0, 0, 0);
}

void Flight::Clear() {
  view_.Clear();
  heights_.Release();
}

double Flight::GroundAhead(double x, double y, double heading) const {
  const SinCos direction = SinCosDegrees(heading);
  double ground = -INFINITY;
  for (const double ahead : kLookAhead) {
    ground = std::max(ground, static_cast<double>(view_.SurfaceAt(x + direction.Sin * ahead,
                                                                  y - direction.Cos * ahead)));
  }
  return ground;
}

void Flight::Start(double x, double y) {
  pose_.X = static_cast<float>(x);
  pose_.Y = static_cast<float>(y);
  pose_.Heading = 0;
  pose_.Pitch = kPitch;
  pose_.Altitude = static_cast<float>(GroundAhead(x, y, 0) + kFlyingHeight);
  started_ = true;
}

void Flight::SetPose(const CameraPose& pose) {
  pose_ = pose;
  started_ = true;
}

void Flight::Advance(double seconds, double SpeedX, double SpeedY) {
  if (!Ready()) return;
  if (SpeedX == 0 && SpeedY == 0) {
    // Standing still keeps the pose as it is (a link's, say), only never
    // under the ground, which a new landscape may have raised.
    const double lowest = view_.SurfaceAt(pose_.X, pose_.Y) + kLowestHeight;
    if (pose_.Altitude < lowest) pose_.Altitude = static_cast<float>(lowest);
    return;
  }
  const double heading = Wrapped(pose_.Heading + SpeedX * kDegreesPerSpeed * seconds, 360);
  const SinCos direction = SinCosDegrees(heading);
  const double forward = -SpeedY * kPixelsPerSpeed * seconds;
  const double x = Wrapped(pose_.X + direction.Sin * forward, view_.Columns());
  const double y = Wrapped(pose_.Y - direction.Cos * forward, view_.Rows());

  const double target = GroundAhead(x, y, heading) + kFlyingHeight;
  double altitude = pose_.Altitude + (target - pose_.Altitude) * std::min(1.0, seconds * kEaseRate);
  altitude = std::max(altitude, view_.SurfaceAt(x, y) + kLowestHeight);
  altitude = std::clamp(altitude, -static_cast<double>(kMaxAltitude),
                        static_cast<double>(kMaxAltitude));

  pose_.X = static_cast<float>(x);
  pose_.Y = static_cast<float>(y);
  pose_.Heading = static_cast<float>(heading);
  pose_.Altitude = static_cast<float>(altitude);
  // A float of the wrapped value may round up to the period itself.
  if (pose_.X >= view_.Columns()) pose_.X = 0;
  if (pose_.Y >= view_.Rows()) pose_.Y = 0;
  if (pose_.Heading >= 360) pose_.Heading = 0;
}
