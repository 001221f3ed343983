// Form1's event handlers.
#include "Form1.h"

#include <algorithm>
#include <cmath>

#include "CameraPose.h"
#include "ColorPass.h"
#include "Generate.h"
#include "NumberText.h"
#include "Rounding.h"
#include "Status.h"

const char* const kInvitation = "Klicka för att\r\nbörja!";
const char* const kHint = "Högre upp blir mer vatten, längre ner mer land";
const char* const kSavedNotice = "Sparad ";
const char* const kSaveFailedNotice = "Kunde inte spara";
const char* const kCopiedNotice = "Kopierad";
const int kNoticeTicks = 2000 / Window::kTimerInterval;  // about two seconds
const char* const kFontName = "Arial Black";
const double kStatusFontSize = 48;

namespace {
constexpr double kHintFontSize = 12;
constexpr double kSpeedPerPixel = 0.05;  // scroll speed per pixel off the middle
constexpr int kNoticeMargin = 4;         // pixels of band around a notice's text
// An arrow key moves the steering as the pointer moved this far would.
constexpr double kArrowPixels = 32;
}  // namespace

Form1::Form1(Window& window) : Me(window) {
  Me.SetHandlers(WindowHandlers{
      [this](int button, int shift, float x, float y) { MouseDown(button, shift, x, y); },
      [this](int button, int shift, float x, float y) { MouseMove(button, shift, x, y); },
      [this] { Timer(); },
      [this](Key key, int shift) { KeyDown(key, shift); },
      [this](double seconds) { Frame(seconds); },
  });
}

void Form1::Load() {
  Me.Show();
  Me.DoEvents();
  BufferDC = CreateCompatibleDC(Me.BackingDC());
  BufferBitmap = CreateCompatibleBitmap(Me.BackingDC(), static_cast<int>(Round(Me.DrawW())),
                                        static_cast<int>(Round(Me.DrawH())));
  SelectObject(BufferDC, BufferBitmap);
  PutText(kInvitation);
  Me.FontSize = kHintFontSize;
  Me.CurrentX = 0;
  Me.CurrentY = Me.DrawH() - Me.TextHeight(kHint);
  Me.Print(kHint);
}

void Form1::PutText(const std::string& s) {
  Me.FontName = kFontName;
  Me.FontSize = kStatusFontSize;
  Me.ForeColor = kRed;
  const auto lines = SplitLines(s);
  Me.Cls();
  Me.CurrentY = Me.DrawH() / 2.0 - Me.TextHeight(s) / 2.0;
  for (const std::string& line : lines) {
    Me.CurrentX = Me.DrawW() / 2.0 - Me.TextWidth(line) / 2.0;
    Me.Print(line);
  }
  Me.DoEvents();
}

void Form1::MouseDown(int, int, float, float y) {
  if (Mode == State::Building) return;
  float seed = 0;
  if (NextSeed) {
    seed = *NextSeed;
    NextSeed.reset();
  } else {
    seed = Me.TimeOfDay();
  }
  BuildLandscape(seed, y);
}

void Form1::BuildLandscape(float seed, float ClickY) {
  // A click delivered by a status text's event pump while a landscape is
  // being built is ignored: the running build needs its grids and keeps the
  // timer off until it ends. So is one delivered by Load's first event
  // pump, before there is an off-screen picture to color into.
  if (Mode == State::Building || BufferDC == 0) return;
  Mode = State::Building;

  const int columns = static_cast<int>(Round(Me.DrawW() - 1)) + 1;
  const int rows = static_cast<int>(Round(Me.DrawH() - 1)) + 1;
  Heights = Grid(columns, rows);
  Slopes = Grid(columns, rows);
  Me.SetTimerEnabled(false);
  Me.SetFramesEnabled(false);
  Fly.Clear();  // its picture is about to be replaced
  NoticeTicks = 0;

  const StatusSink status = [this](const std::string& text) { PutText(text); };
  Generate(Heights, Interpolation, GenerateMemory, Random, seed, status);
  ColorPass(Heights, Slopes, ClickY, Random, BufferDC, status);

  Slopes.Release();
  // The fly view keeps the heights for as long as their picture.
  Fly.SetLandscape(std::move(Heights), ClickY, PixelsOf(BufferDC));
  PictureSeed = seed;
  PictureClickY = ClickY;
  Me.SetTimerEnabled(true);
  Mode = State::Scrolling;
  if (FlyShown) Me.SetFramesEnabled(true);
  if (Built) Built(seed, ClickY);
}

void Form1::MouseMove(int, int, float x, float y) {
  if (!Me.TimerEnabled()) return;
  const double width = Me.DrawW();
  const double height = Me.DrawH();
  // Inside the drawing area only; NaN fails every comparison and is ignored.
  if (x >= 0 && x < width && y >= 0 && y < height) {
    SpeedX = (x - width / 2) * kSpeedPerPixel;
    SpeedY = (y - height / 2) * kSpeedPerPixel;
  }
}

void Form1::Timer() {
  if (BufferDC == 0) return;
  if (FlyShown) {
    if (NoticeTicks > 0) --NoticeTicks;
    return;
  }
  const double width = Me.DrawW();
  const double height = Me.DrawH();
  OffsetX = OffsetX - SpeedX;
  OffsetY = OffsetY - SpeedY;
  if (GreaterAtSingle(OffsetX, width)) OffsetX = OffsetX - width;
  if (OffsetX < 0) OffsetX = OffsetX + width;
  if (GreaterAtSingle(OffsetY, height)) OffsetY = OffsetY - height;
  if (OffsetY < 0) OffsetY = OffsetY + height;

  // Four copies edge to edge: top-left, top-right, bottom-left, bottom-right.
  for (int i = -1; i <= 0; ++i) {
    for (int j = -1; j <= 0; ++j) {
      BitBlt(Me.BackingDC(), static_cast<int>(Round(OffsetX + j * width)),
             static_cast<int>(Round(OffsetY + i * height)), static_cast<int>(Round(width)),
             static_cast<int>(Round(height)), BufferDC, 0, 0, SRCCOPY);
    }
  }
  if (NoticeTicks > 0) {
    --NoticeTicks;
    DrawNotice();
  }
  Me.Refresh();
}

void Form1::DrawNotice() {
  // Red text straight on the landscape vanishes over land of the same
  // brightness; on a black band along the bottom it reads over any ground.
  Me.FontName = kFontName;
  Me.FontSize = kHintFontSize;
  Me.ForeColor = kRed;
  const double textHeight = Me.TextHeight(Notice);
  const int bandTop = static_cast<int>(Round(Me.DrawH() - textHeight - 2 * kNoticeMargin));
  FillRows(Me.BackingDC(), bandTop, static_cast<int>(Round(Me.DrawH())), kBlack);
  Me.CurrentX = kNoticeMargin;
  Me.CurrentY = Me.DrawH() - textHeight - kNoticeMargin;
  Me.Print(Notice);
}

void Form1::KeyDown(Key key, int shift) {
  const bool ctrl = (shift & kCtrlKey) != 0;
  const bool alt = (shift & kAltKey) != 0;
  switch (key) {
    case Key::C:
      // Only a picture on the screen has a command; while building there is none.
      if (ctrl && !alt && PictureSeed && Mode != State::Building) {
        Me.SetClipboardText(ScreenCommand());
        Notice = kCopiedNotice;
        NoticeTicks = kNoticeTicks;
      }
      break;
    case Key::S:
      if (!ctrl && !alt) Save();
      break;
    case Key::Q:
    case Key::W:
      if (ctrl && !alt) Me.Close();
      break;
    case Key::F11:
      Me.SetFullScreen(!Me.FullScreen());
      break;
    case Key::Return:
      if (alt && !ctrl) Me.SetFullScreen(!Me.FullScreen());
      break;
    case Key::Escape:
      if (Me.FullScreen()) Me.SetFullScreen(false);
      break;
    case Key::V:
      if (!ctrl && !alt) ToggleView();
      break;
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down:
      // In the fly view the arrows steer as the pointer does, a step a press.
      if (FlyShown && Mode == State::Scrolling) {
        const double step = kArrowPixels * kSpeedPerPixel;
        const double limitX = Me.DrawW() / 2 * kSpeedPerPixel;
        const double limitY = Me.DrawH() / 2 * kSpeedPerPixel;
        if (key == Key::Left) SpeedX = std::max(SpeedX - step, -limitX);
        if (key == Key::Right) SpeedX = std::min(SpeedX + step, limitX);
        if (key == Key::Up) SpeedY = std::max(SpeedY - step, -limitY);
        if (key == Key::Down) SpeedY = std::min(SpeedY + step, limitY);
      }
      break;
    case Key::Other:
      break;
  }
}

void Form1::Save() {
  if (!PictureSeed || Mode != State::Scrolling || !SaveFiles) return;
  const std::optional<std::string> name = SaveFiles(*PictureSeed, PictureClickY);
  Notice = name ? kSavedNotice + *name : kSaveFailedNotice;
  NoticeTicks = kNoticeTicks;
}

void Form1::ToggleView() {
  if (Mode != State::Scrolling || !Fly.Ready()) return;
  FlyShown = !FlyShown;
  if (!FlyShown) {
    // The next tick shows the top view where it was left.
    Me.SetFramesEnabled(false);
    if (ViewChanged) ViewChanged();
    return;
  }
  if (!Fly.Started()) {
    // Over the point the middle of the top view shows.
    const double width = Me.DrawW();
    const double height = Me.DrawH();
    Fly.Start(std::fmod(std::fmod(width / 2 - OffsetX, width) + width, width),
              std::fmod(std::fmod(height / 2 - OffsetY, height) + height, height));
  }
  Me.SetFramesEnabled(true);
  if (ViewChanged) ViewChanged();
}

void Form1::Frame(double seconds) {
  if (!FlyShown || Mode != State::Scrolling || !Fly.Ready()) return;
  const CameraPose before = Fly.Pose();
  Fly.Advance(seconds, SpeedX, SpeedY);
  // A camera standing still over a screen nobody else has drawn on since,
  // with no notice on it or coming, would draw the same frame again.
  const bool same = Fly.Pose() == before && DrawingsOf(Me.BackingDC()) == FlyFrameDrawings &&
                    NoticeTicks == 0 && !FlyFrameNotice;
  if (same) return;
  Fly.Draw(PixelsOf(Me.BackingDC()));
  CountDrawings(Me.BackingDC(), 1);
  FlyFrameNotice = NoticeTicks > 0;
  if (FlyFrameNotice) DrawNotice();
  FlyFrameDrawings = DrawingsOf(Me.BackingDC());
  Me.Refresh();
  if (Flew) Flew();
}

void Form1::ShowFlyView(const CameraPose& pose) {
  if (Mode != State::Scrolling || !Fly.Ready()) return;
  Fly.SetPose(pose);
  if (!FlyShown) {
    ToggleView();
  } else if (ViewChanged) {
    ViewChanged();
  }
}

std::string Form1::ScreenCommand() const {
  if (!PictureSeed) return "";
  if (FlyShown) return ViewCommand(*PictureSeed, PictureClickY, Fly.Pose());
  return ReplayCommand(*PictureSeed, PictureClickY);
}
