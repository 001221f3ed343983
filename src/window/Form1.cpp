// Form1's event handlers.
#include "Form1.h"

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
}  // namespace

Form1::Form1(Window& window) : Me(window) {
  Me.SetHandlers(WindowHandlers{
      [this](int button, int shift, float x, float y) { MouseDown(button, shift, x, y); },
      [this](int button, int shift, float x, float y) { MouseMove(button, shift, x, y); },
      [this] { Timer(); },
      [this](Key key, int shift) { KeyDown(key, shift); },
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
  // timer off until it ends.
  if (Mode == State::Building) return;
  Mode = State::Building;

  const int columns = static_cast<int>(Round(Me.DrawW() - 1)) + 1;
  const int rows = static_cast<int>(Round(Me.DrawH() - 1)) + 1;
  Heights = Grid(columns, rows);
  Slopes = Grid(columns, rows);
  Me.SetTimerEnabled(false);
  NoticeTicks = 0;

  const StatusSink status = [this](const std::string& text) { PutText(text); };
  Generate(Heights, Interpolation, GenerateMemory, Random, seed, status);
  ColorPass(Heights, Slopes, ClickY, Random, BufferDC, status);

  Slopes.Release();
  Heights.Release();
  PictureSeed = seed;
  PictureClickY = ClickY;
  Me.SetTimerEnabled(true);
  Mode = State::Scrolling;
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
        Me.SetClipboardText(ReplayCommand(*PictureSeed, PictureClickY));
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
