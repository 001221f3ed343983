// The self-running mode: the wander, the clock of landscapes and the quiet
// build of the next one.
#include "AutoMode.h"

#include <cmath>
#include <utility>
#include <numbers>

#include "RenderLandscape.h"
#include "Rounding.h"

namespace {

constexpr double kTau = 2 * std::numbers::pi;
// The wander turns through two slow swings, about 47 and 19 s long (in
// ticks of 50 ms), and speeds up and slows down over about 31 s: smooth,
// never repeating quickly, never still.
constexpr double kTurnPeriods[] = {937, 379};
constexpr double kTurnSwings[] = {1.9, 0.7};  // radians
constexpr double kSpeedPeriod = 619;

}  // namespace

AutoMode::AutoMode(Form1& form, int seconds, std::uint32_t seed)
    : form_(form),
      window_(form.Me),
      ticksPerLandscape_(static_cast<long long>(seconds) * 1000 / Window::kTimerInterval),
      nextLandscape_(ticksPerLandscape_),
      random_(seed) {
  std::uniform_real_distribution<double> angle(0, kTau);
  heading_ = angle(random_);
  for (double& phase : phases_) phase = angle(random_);
  window_.SetHandlers(WindowHandlers{
      [this](int button, int shift, float x, float y) { form_.MouseDown(button, shift, x, y); },
      [](int, int, float, float) {},
      [this] { Timer(); },
      [this](Key key, int shift) { form_.KeyDown(key, shift); },
      [this](double seconds) { Frame(seconds); },
  });
}

AutoMode::~AutoMode() {
  if (scratch_ != 0) {
    DeleteDC(scratch_);
    DeleteObject(scratchBitmap_);
  }
}

void AutoMode::Start(bool fly) {
  if (!form_.PictureSeed) BuildFirst();
  if (fly && !form_.FlyShown) form_.ToggleView();
}

void AutoMode::BuildFirst() {
  float seed = 0;
  if (form_.NextSeed) {
    seed = *form_.NextSeed;
    form_.NextSeed.reset();
  } else {
    seed = window_.TimeOfDay();
  }
  form_.BuildLandscape(seed, NextClickY());
}

AutoMode::Velocity AutoMode::Wander(long long tick) const {
  const double t = static_cast<double>(tick);
  const double direction = heading_ +
                           kTurnSwings[0] * std::sin(kTau * t / kTurnPeriods[0] + phases_[0]) +
                           kTurnSwings[1] * std::sin(kTau * t / kTurnPeriods[1] + phases_[1]);
  const double speed = kSlowest + (kFastest - kSlowest) *
                                      (0.5 + 0.5 * std::sin(kTau * t / kSpeedPeriod + phases_[2]));
  return {speed * std::cos(direction), speed * std::sin(direction)};
}

AutoMode::Velocity AutoMode::Steering(long long tick) const {
  const Velocity glide = Wander(tick);
  if (!form_.FlyShown) return glide;
  // The glide's direction swings slowly; its sideways part turns the
  // flight, its speed flies it forward.
  const double speed = std::hypot(glide.X, glide.Y);
  const double t = static_cast<double>(tick);
  const double turn = kFlyTurn * (0.6 * std::sin(kTau * t / kTurnPeriods[1] + phases_[0]) +
                                  0.4 * std::sin(kTau * t / kTurnPeriods[0] + phases_[1]));
  return {turn, -speed};
}

float AutoMode::NextClickY() {
  // The window's sea level is DrawH / 2 - ClickY; whole pixels, as a click.
  const double middle = window_.DrawH() / 2.0;
  std::uniform_int_distribution<int> y(static_cast<int>(std::ceil(middle - kHighestSeaLevel)),
                                       static_cast<int>(std::floor(middle - kLowestSeaLevel)));
  return static_cast<float>(y(random_));
}

void AutoMode::Timer() {
  ++ticks_;
  // A landscape built since the last tick (the first, or a click's)
  // restarts the count, so it gets its full time from its build on.
  if (form_.PictureSeed != shownSeed_) {
    shownSeed_ = form_.PictureSeed;
    nextLandscape_ = ticks_ - 1 + ticksPerLandscape_;
  }
  const Velocity velocity = Steering(ticks_);
  form_.SpeedX = velocity.X;
  form_.SpeedY = velocity.Y;
  if (ticks_ >= nextLandscape_ && form_.Mode == Form1::State::Scrolling) {
    BuildQuietly();
    shownSeed_ = form_.PictureSeed;
    nextLandscape_ = ticks_ + ticksPerLandscape_;
  }
  form_.Timer();
}

void AutoMode::Frame(double seconds) {
  const Velocity velocity = Steering(ticks_);
  form_.SpeedX = velocity.X;
  form_.SpeedY = velocity.Y;
  form_.Frame(seconds);
}

void AutoMode::BuildQuietly() {
  const int width = static_cast<int>(Round(window_.DrawW()));
  const int height = static_cast<int>(Round(window_.DrawH()));
  if (scratch_ == 0) {
    scratch_ = CreateCompatibleDC(form_.BufferDC);
    scratchBitmap_ = CreateCompatibleBitmap(form_.BufferDC, width, height);
    SelectObject(scratch_, scratchBitmap_);
  }
  const float seed = window_.TimeOfDay();
  const float ClickY = NextClickY();
  Grid heights = RenderLandscape(width, height, seed, ClickY, interpolation_, landscapeRandom_,
                                 scratch_, [](const std::string&) {});
  BitBlt(form_.BufferDC, 0, 0, width, height, scratch_, 0, 0, SRCCOPY);
  // The fly view flies on from where it is, over the new heights.
  form_.Fly.Clear();
  form_.Fly.SetLandscape(std::move(heights), ClickY, PixelsOf(form_.BufferDC));
  form_.PictureSeed = seed;
  form_.PictureClickY = ClickY;
  form_.NoticeTicks = 0;
  if (form_.Built) form_.Built(seed, ClickY);
}
