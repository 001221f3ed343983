// Form1: the program's one window. Its event handlers run the startup, the
// click that builds a landscape and the scrolling view; everything lasting
// lives here as the window's state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "DrawingArea.h"
#include "Flight.h"
#include "Generate.h"
#include "Grid.h"
#include "Interpolate.h"
#include "MemoryDrawing.h"
#include "RandomSource.h"
#include "Window.h"

class Form1 {
 public:
  // What the window is doing: the invitation before the first click, a
  // landscape being built, or a finished one moving.
  enum class State { Waiting, Building, Scrolling };

  // Connects the handlers below to the window's events.
  explicit Form1(Window& window);

  // Shows the window, makes the off-screen picture and prints the invitation
  // and the hint.
  void Load();

  // Shows a status text (lines separated by CR LF) centered in red on a
  // cleared window, then lets pending events run.
  void PutText(const std::string& s);

  // Any button: builds a new landscape, its sea level set by the click's y.
  void MouseDown(int button, int shift, float x, float y);
  // The click sequence for a given seed: what MouseDown does once it has
  // taken the seed (NextSeed, else the time of day) and the click's y.
  // Ignored while a landscape is being built.
  void BuildLandscape(float seed, float ClickY);
  // Steers the scrolling while it runs.
  void MouseMove(int button, int shift, float x, float y);
  // A tick of Timer1: moves the picture and shows it, with the notice over
  // it while there is one.
  void Timer();
  // Ctrl+C copies the picture's command line (and says so), S saves the
  // picture, F11 and Alt+Enter switch full screen on and off, Escape leaves
  // it, Ctrl+Q and Ctrl+W close the window.
  void KeyDown(Key key, int shift);
  // Writes the files of the picture on the screen through SaveFiles and
  // confirms it, or its failure, with a notice. Nothing while there is no
  // finished picture.
  void Save();
  // Draws Notice over the picture in the backing image.
  void DrawNotice();

  // The fly view: V switches between it and the top view once a picture is
  // finished; its frames come at the display's refresh while it is shown,
  // and Timer1's ticks then leave the top view's offsets as they are.
  void ToggleView();
  void Frame(double seconds);
  // The command that renders what is on the screen: the picture in the top
  // view, the frame in the fly view.
  std::string ScreenCommand() const;
  Flight Fly;
  bool FlyShown = false;
  // The backing image's drawing count after the last fly frame, and whether
  // that frame showed the notice.
  std::uint64_t FlyFrameDrawings = ~std::uint64_t{0};
  bool FlyFrameNotice = false;
  // Called when the view changes (ScreenCommand then names the other one),
  // and after each frame of the fly view.
  std::function<void()> ViewChanged;
  std::function<void()> Flew;
  // Shows the fly view from a pose (a link's), once a picture is finished.
  void ShowFlyView(const CameraPose& pose);

  Window& Me;
  State Mode = State::Waiting;

  // The seed the next click uses instead of the time of day; used once.
  std::optional<float> NextSeed;
  // The seed and click height of the picture in BufferDC, once there is one.
  std::optional<float> PictureSeed;
  float PictureClickY = 0;
  // Called after each landscape is built, with its seed and click height.
  std::function<void(float seed, float ClickY)> Built;
  // Writes the files of a landscape. Returns the name to confirm them with,
  // or nothing when they could not be written (having said why).
  std::function<std::optional<std::string>(float seed, float ClickY)> SaveFiles;
  // A short text drawn over the scrolling picture in the hint's font and
  // place, on a black band across the bottom, for NoticeTicks more ticks; a
  // new landscape ends it.
  std::string Notice;
  int NoticeTicks = 0;

  HDC BufferDC = 0;
  HBITMAP BufferBitmap = 0;
  Grid Heights;
  Grid Slopes;
  double SpeedX = 0;
  double SpeedY = 0;
  double OffsetX = 0;
  double OffsetY = 0;
  InterpolationState Interpolation;
  GenerateRooms GenerateMemory;  // kept from click to click
  RandomSource Random;
};

// The texts of the startup screen.
extern const char* const kInvitation;
extern const char* const kHint;
// The font of every text the window shows, and the status texts' size.
extern const char* const kFontName;
extern const double kStatusFontSize;
// The notices after S and Ctrl+C, and how long they stay.
extern const char* const kSavedNotice;   // followed by the file's name
extern const char* const kSaveFailedNotice;
extern const char* const kCopiedNotice;
extern const int kNoticeTicks;
