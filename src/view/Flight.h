// Flight: the fly view's camera over the landscape on the screen. It keeps
// the landscape's heights while their picture lasts, steers by the speeds
// the pointer sets (the top view's SpeedX and SpeedY: the offset from the
// middle turns left or right and goes forward or back) and keeps the camera
// above the ground below and ahead of it.
#pragma once

#include "CameraPose.h"
#include "FlyView.h"
#include "Grid.h"
#include "MemoryDrawing.h"

class Flight {
 public:
  // A new landscape: keeps its heights (taken over, so no copy is made) and
  // prepares the view of them and their picture, coloured with ClickY. A
  // started flight goes on from its pose, lifted to kLowestHeight above the
  // new ground if it is lower.
  void SetLandscape(Grid&& Heights, float ClickY, const PixelView& picture);
  // Lets the landscape go: its picture is being replaced.
  void Clear();
  bool Ready() const { return !view_.Empty(); }
  const Grid& KeptHeights() const { return heights_; }

  // Places the camera over the point (x, y) of the landscape, looking
  // toward its top, at its flying height there. Until then Started is false.
  void Start(double x, double y);
  bool Started() const { return started_; }

  // Flies for `seconds`: turns by SpeedX (to the right when positive) and
  // goes forward by -SpeedY (forward when negative, as the pointer above
  // the middle gives), with the altitude eased toward kFlyingHeight above
  // the highest ground below and ahead, and never less than kLowestHeight
  // above the ground below. With both speeds 0 the pose stands as it is,
  // raised only if the ground below has come above kLowestHeight under it.
  void Advance(double seconds, double SpeedX, double SpeedY);

  // The pose of the frame Draw shows; a pose set here (a link's) is flown on
  // from as it is.
  const CameraPose& Pose() const { return pose_; }
  void SetPose(const CameraPose& pose);

  // Draws the frame of the pose into out (the picture's layout).
  void Draw(const PixelView& out) { view_.Draw(pose_, out); }

  // The height above the ground the camera flies at, and the least it keeps.
  static constexpr double kFlyingHeight = 160;
  static constexpr double kLowestHeight = 40;
  // The pitch the flight looks at: a little down, toward the ground ahead.
  static constexpr float kPitch = -6;

 private:
  // The highest surface below the camera and ahead of it along its heading.
  double GroundAhead(double x, double y, double heading) const;

  Grid heights_;
  FlyView view_;
  CameraPose pose_;
  bool started_ = false;
};
