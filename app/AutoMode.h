// AutoMode: the window running by itself, as a screen saver does. A new
// landscape every few seconds at a sea level drawn from a pleasant range,
// the glide (or, in the fly view, the flight) steered by a slow, smooth
// wander instead of the pointer; clicks and keys still do what they always
// do.
#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "Form1.h"
#include "Grid.h"
#include "Interpolate.h"
#include "MemoryDrawing.h"
#include "RandomSource.h"
#include "Window.h"

class AutoMode {
 public:
  // The sea levels a landscape is drawn at: between a quarter and three
  // quarters of the picture is water for most seeds.
  static constexpr double kLowestSeaLevel = -120;
  static constexpr double kHighestSeaLevel = 120;
  // The wander's speed in pixels per tick stays within these.
  static constexpr double kSlowest = 0.8;
  static constexpr double kFastest = 3.2;
  // In the fly view the same speeds fly forward (SpeedY = -speed), and the
  // turn (SpeedX) stays within this either way.
  static constexpr double kFlyTurn = 1.5;

  // Takes over the window's handlers from form (which must have been made
  // on it): ticks steer by the wander and bring the next landscape,
  // pointer moves steer nothing, clicks and keys go to form. `seed` sets
  // the sea levels and the wander; the landscapes' own seeds are the time
  // of day, as a click's are.
  AutoMode(Form1& form, int seconds, std::uint32_t seed);
  ~AutoMode();
  AutoMode(const AutoMode&) = delete;
  AutoMode& operator=(const AutoMode&) = delete;

  // After form.Load: builds the first landscape through form, with its
  // status texts (form.NextSeed, else the time of day), unless there is
  // one already; with `fly`, then shows it in the fly view.
  void Start(bool fly = false);

  // The wander's velocity at a tick, in pixels per tick, as SpeedX, SpeedY.
  struct Velocity {
    double X = 0;
    double Y = 0;
  };
  Velocity Wander(long long tick) const;
  // The speeds the wander gives form at a tick: Wander in the top view; in
  // the fly view a gentle turn and its speed forward.
  Velocity Steering(long long tick) const;
  // The next landscape's click height, whole pixels from the top.
  float NextClickY();

  // The tick handler: steers, moves the picture (form.Timer) and, when the
  // time has come, puts the next landscape in place.
  void Timer();
  // The fly view's frames: steered by the wander between ticks too.
  void Frame(double seconds);

  long long Ticks() const { return ticks_; }

 private:
  // Builds the next landscape into a picture of its own, without a word on
  // the screen, and copies it into form's picture: the landscape on the
  // screen keeps gliding until the new one takes its place whole. What
  // form's click would build from the same seed and click, bit for bit.
  void BuildQuietly();
  // The first landscape, as a click would build it.
  void BuildFirst();

  Form1& form_;
  Window& window_;
  long long ticksPerLandscape_;
  long long ticks_ = 0;
  long long nextLandscape_;
  std::optional<float> shownSeed_;  // the landscape whose time is counted
  std::mt19937 random_;
  double heading_;                 // radians, the wander's mean direction
  double phases_[3];               // of its turns and its changes of speed
  HDC scratch_ = 0;
  HBITMAP scratchBitmap_ = 0;
  InterpolationState interpolation_;
  RandomSource landscapeRandom_;
};
