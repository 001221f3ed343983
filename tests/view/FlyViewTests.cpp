// The fly view: its geometry on made fields (a flat plain, cones, a pit
// under the sea), the wrap, the prepared frame against the plain one at
// every edge of the grid and at extreme poses, and a reference frame of a
// random landscape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DrawingArea.h"
#include "FlyView.h"
#include "PngImages.h"
#include "RenderLandscape.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = kDrawingSide;
// A click in row 287 puts the sea level at -0.5: a field of 0 is all land.
constexpr float kAllLand = 287;
constexpr PackedColor kGround = 0x30C060;
constexpr PackedColor kBlue = 0xFF0000;
const double kFocal = kSide / 2.0 / kHalfViewTangent;
// The pose of the reference frame: seed 45296.5, click 300.
const CameraPose kReferencePose{200.5f, 350.25f, 520, 33, -4};

// A made landscape: its heights and a picture in the PackedColor layout.
struct Field {
  explicit Field(int side = kSide) : heights(side, side), picture(side, side) {}
  void Fill(const std::function<double(int, int)>& height,
            const std::function<PackedColor(int, int)>& color) {
    for (int y = 0; y < heights.Rows(); ++y) {
      for (int x = 0; x < heights.Columns(); ++x) {
        heights(x, y) = height(x, y);
        SetPixel(picture.Dc(), x, y, color(x, y));
      }
    }
  }
  Grid heights;
  MemoryPicture picture;
};

// The frame, drawn plainly and through FlyView, which must agree.
struct Frames {
  Frames(int width = kSide, int height = kSide) : plain(width, height), fast(width, height) {}
  MemoryPicture plain;
  MemoryPicture fast;
};

// Draws both ways and checks that they agree; returns the plain frame.
std::string DrawBoth(const Field& field, float ClickY, const CameraPose& pose, Frames& frames,
                     const std::string& name) {
  DrawFlyFramePlain(field.heights, ClickY, PixelsOf(field.picture.Dc()), pose,
                    PixelsOf(frames.plain.Dc()));
  FlyView view;
  view.SetLandscape(field.heights, ClickY, PixelsOf(field.picture.Dc()));
  view.Draw(pose, PixelsOf(frames.fast.Dc()));
  static ScratchFolder scratch("fly-view");
  const std::string mismatch =
      ComparePictures(AsRgb(frames.plain.Dc()), AsRgb(frames.fast.Dc()), scratch.Path(), name);
  if (!mismatch.empty()) scratch.Keep();
  return mismatch;
}

std::string SameFrames(HDC expected, HDC actual, const std::string& name) {
  static ScratchFolder scratch("fly-view-same");
  const std::string mismatch = ComparePictures(AsRgb(expected), AsRgb(actual), scratch.Path(), name);
  if (!mismatch.empty()) scratch.Keep();
  return mismatch;
}

// A field with some of everything: rolling hills of whole periods, so it
// joins at its edges, land and water, a colour that shows the cell.
void MakeHills(Field& field) {
  const int side = field.heights.Columns();
  const double k = 2 * 3.14159265358979 / side;
  field.Fill(
      [&](int x, int y) {
        return 300 * std::sin(3 * k * x) * std::cos(2 * k * y) + 120 * std::sin(7 * k * (x + y));
      },
      [](int x, int y) { return static_cast<PackedColor>(((x * 7) & 0xFF) | ((y * 5) & 0xFF) << 8 | 0x800000); });
}

}  // namespace

// A plain at height 0 seen from an altitude: every row is one colour across
// the frame; above the horizon all is black, near ground is the picture's
// colour itself, and the ground's far edge lies just below the horizon,
// which the pitch moves by the focal length times its tangent.
TEST(FlyViewGeometry, FlatFieldHasItsHorizonOnTheExpectedRow) {
  Field field;
  field.Fill([](int, int) { return 0.0; }, [](int, int) { return kGround; });
  struct Case {
    float altitude;
    float pitch;
    double horizon;  // the screen row of the horizon
  };
  const Case cases[] = {
      {200, 0, kSide / 2.0},
      {50, 0, kSide / 2.0},
      {800, 0, kSide / 2.0},
      {200, 20, kSide / 2.0 + kFocal * std::tan(20 * 3.14159265358979 / 180)},  // looking up: it falls
      {200, -20, kSide / 2.0 - kFocal * std::tan(20 * 3.14159265358979 / 180)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("altitude " + std::to_string(c.altitude) + " pitch " + std::to_string(c.pitch));
    Frames frames;
    ASSERT_EQ(DrawBoth(field, kAllLand, {100, 100, c.altitude, 30, c.pitch}, frames, "flat"), "");
    const PixelView out = PixelsOf(frames.plain.Dc());
    // The rows at the fade's start and at the far end of the rays.
    const double unitsToRows = c.altitude * kPixelsPerHeightUnit * kFocal;
    const int nearRow = static_cast<int>(std::ceil(c.horizon + unitsToRows / kFadeFrom));
    const int farRow = static_cast<int>(std::ceil(c.horizon + unitsToRows / kFarthest));
    int firstGround = out.height;
    for (int y = 0; y < out.height; ++y) {
      const std::uint32_t left = out.RowAt(y)[0];
      for (int x = 1; x < out.width; ++x) ASSERT_EQ(out.RowAt(y)[x], left) << "row " << y;
      if (left != 0 && firstGround == out.height) firstGround = y;
      if (y > nearRow) {
        ASSERT_EQ(left, kGround) << "row " << y;
      }
    }
    EXPECT_GE(firstGround, static_cast<int>(std::ceil(c.horizon)));
    EXPECT_LE(firstGround, farRow + 2);
    EXPECT_LT(firstGround, nearRow);
  }
}

// A red cone straight ahead and a taller blue one behind it. On the row of
// the horizon (the camera's eye level) the red cone covers the columns its
// cross-section there spans, hiding the blue one, which shows only beside
// it; up the middle column blue shows only above the red cone's top. The
// ground's far edge lies below the eye row, so beside both cones that row
// is black.
TEST(FlyViewGeometry, ConeHidesWhatLiesBehindAndHasItsSilhouetteOnTheExpectedColumns) {
  struct Cone {
    double x, y, height, radius;
    PackedColor color;
  };
  const Cone red{286, 280, 800, 40, kRed};
  const Cone blue{286, 150, 1600, 90, kBlue};
  const Cone cones[] = {red, blue};
  Field field;
  field.Fill(
      [&](int x, int y) {
        double h = 0;
        for (const Cone& c : cones) {
          h = std::max(h, c.height * (1 - std::hypot(x - c.x, y - c.y) / c.radius));
        }
        return h;
      },
      [&](int x, int y) {
        for (const Cone& c : cones) {
          if (std::hypot(x - c.x, y - c.y) < c.radius) return c.color;
        }
        return kGround;
      });
  const CameraPose pose{286.5f, 400.5f, 400, 0, 0};
  Frames frames;
  ASSERT_EQ(DrawBoth(field, kAllLand, pose, frames, "cones"), "");
  const PixelView out = PixelsOf(frames.plain.Dc());

  // The column span of a cone's cross-section at the eye level, seen from
  // the camera: the rays that pass within its radius there.
  const auto halfSpan = [&](const Cone& c) {
    const double r = c.radius * (1 - pose.Altitude / c.height);
    const double d = pose.Y - c.y;
    return kFocal * r / std::sqrt(d * d - r * r);
  };
  const int eyeRow = kSide / 2;  // 286: just above the horizon at 286.5
  const auto colorAt = [&](int x, int y) { return memory_drawing::FromLayout(out.layout, out.RowAt(y)[x]); };
  const double middle = kSide / 2.0 - 0.5;  // the column straight ahead, 286
  // The nearest copies of the cones in the repeated landscape around show
  // more than 130 columns to either side.
  for (int x = 156; x <= 416; ++x) {
    const double off = std::fabs(x - middle);
    const PackedColor c = colorAt(x, eyeRow);
    if (off < halfSpan(red) - 2) {
      EXPECT_EQ(c, kRed) << "column " << x;
    } else if (off > halfSpan(red) + 2 && off < halfSpan(blue) - 2) {
      EXPECT_EQ(c, kBlue) << "column " << x;
    } else if (off > halfSpan(blue) + 2) {
      EXPECT_EQ(c, 0u) << "column " << x;
    }
  }
  // Up the middle column: ground, then the red cone up to its top, then the
  // blue one up to its own, then black.
  const auto topRow = [&](const Cone& c) {
    return kSide / 2.0 + (pose.Altitude - c.height) * kPixelsPerHeightUnit * kFocal / (pose.Y - c.y);
  };
  int redTop = -1;
  int blueTop = -1;
  for (int y = kSide - 1; y >= 0; --y) {
    const PackedColor c = colorAt(286, y);
    if (c == kRed) {
      EXPECT_EQ(blueTop, -1) << "blue below red at row " << y;
      redTop = y;
    } else if (c == kBlue) {
      blueTop = y;
    } else if (redTop >= 0) {
      EXPECT_EQ(c, 0u) << "row " << y;
    }
  }
  EXPECT_NEAR(redTop, topRow(red), 8);
  EXPECT_NEAR(blueTop, topRow(blue), 8);
}

// The landscape repeats: a camera one landscape width or height further,
// or turned once around, sees the same frame.
TEST(FlyViewGeometry, OnePeriodFurtherGivesTheSameFrame) {
  Field field;
  MakeHills(field);
  const CameraPose base{100.25f, 200.5f, 500, 30, -10};
  Frames expected;
  ASSERT_EQ(DrawBoth(field, 300, base, expected, "wrap-base"), "");
  const CameraPose moved[] = {
      {base.X + kSide, base.Y, base.Altitude, base.Heading, base.Pitch},
      {base.X, base.Y - kSide, base.Altitude, base.Heading, base.Pitch},
      {base.X - 3 * kSide, base.Y + 2 * kSide, base.Altitude, base.Heading, base.Pitch},
      {base.X, base.Y, base.Altitude, base.Heading + 360, base.Pitch},
      {base.X, base.Y, base.Altitude, base.Heading - 720, base.Pitch},
  };
  for (const CameraPose& pose : moved) {
    Frames frames;
    ASSERT_EQ(DrawBoth(field, 300, pose, frames, "wrap"), "");
    EXPECT_EQ(SameFrames(expected.plain.Dc(), frames.plain.Dc(), "wrap-moved"), "")
        << CameraText(pose);
  }
}

// Water is a flat surface at the sea level: a field whose water lies at
// any depth below it shows the frame of the same field with the water
// raised to the sea level, with the same picture.
TEST(FlyViewGeometry, WaterBelowTheSeaLevelIsDrawnAtTheSeaLevel) {
  constexpr float kClickY = 186;  // sea level 100.5
  constexpr double kSeaLevel = kSide / 2.0 - kClickY;
  const auto land = [](int x, int y) { return 200 * std::sin(x * 0.05) + 150 * std::cos(y * 0.03) + 50; };
  const auto color = [](int x, int y) { return static_cast<PackedColor>(0x204080 + x + (y << 16)); };
  Field raised;
  raised.Fill([&](int x, int y) { return std::max(land(x, y), kSeaLevel); }, color);
  const CameraPose pose{50.5f, 500, 450, 20, -5};
  Frames expected;
  ASSERT_EQ(DrawBoth(raised, kClickY, pose, expected, "sea-raised"), "");
  for (const double depth : {1.0, 300.0, 1020.0}) {
    Field deep;
    deep.Fill(
        [&](int x, int y) {
          const double h = land(x, y);
          return h >= kSeaLevel ? h : std::max(h - depth, -1020.0);
        },
        color);
    Frames frames;
    ASSERT_EQ(DrawBoth(deep, kClickY, pose, frames, "sea-deep"), "");
    EXPECT_EQ(SameFrames(expected.plain.Dc(), frames.plain.Dc(), "sea"), "") << depth;
  }
}

// The prepared frame against the plain one at every edge of the grid and
// at extreme poses: camera on the last column and row, just before 0, far
// away, under the land, far above it, at the steepest pitches, at any
// heading; and frames of other sizes than the drawing area.
TEST(FlyViewFast, MatchesThePlainFrameAtEdgesAndExtremePoses) {
  Field field;
  MakeHills(field);
  const float edge = kSide - 0.001f;
  const CameraPose poses[] = {
      {0, 0, 400, 0, 0},
      {edge, edge, 400, 45, 0},
      {-0.001f, 0, 400, 135, 10},
      {0, edge, 400, 270, -10},
      {286.5f, -0.0001f, 400, 180, 0},
      {1e7f, -1e7f, 300, 12.5f, 3},
      {-3e30f, 3e30f, 300, -1e9f, 0},
      {100, 100, -kMaxAltitude, 60, kMaxPitch},
      {100, 100, kMaxAltitude, 200, -kMaxPitch},
      {100, 100, kMaxAltitude, 300, kMaxPitch},
      {100, 100, -1020, 90, -kMaxPitch},
      {300, 300, 0, 359.999f, 0},
  };
  for (const CameraPose& pose : poses) {
    Frames frames;
    EXPECT_EQ(DrawBoth(field, 300, pose, frames, "edge"), "") << CameraText(pose);
  }
  // Other frame sizes and a landscape of another size (its own wrap).
  Field large(700);
  MakeHills(large);
  for (const auto& [width, height] : {std::pair{1, 1}, {2, 700}, {800, 3}, {1280, 720}}) {
    Frames frames(width, height);
    EXPECT_EQ(DrawBoth(large, 300, {699.9f, 0.5f, 500, 77, -5}, frames, "size"), "")
        << width << "x" << height;
  }
}

// One FlyView draws frame after frame, of changing poses and sizes, each as
// the plain loop does.
TEST(FlyViewFast, KeepsNothingFromOneFrameToTheNext) {
  Field field;
  MakeHills(field);
  FlyView view;
  view.SetLandscape(field.heights, 300, PixelsOf(field.picture.Dc()));
  for (int i = 0; i < 6; ++i) {
    const int width = i % 2 ? 300 : kSide;
    MemoryPicture fast(width, kSide);
    MemoryPicture plain(width, kSide);
    const CameraPose pose{i * 97.5f, i * 51.25f, 350.0f + i * 100, i * 61.0f, i * 4.0f - 10};
    view.Draw(pose, PixelsOf(fast.Dc()));
    DrawFlyFramePlain(field.heights, 300, PixelsOf(field.picture.Dc()), pose, PixelsOf(plain.Dc()));
    EXPECT_EQ(SameFrames(plain.Dc(), fast.Dc(), "sequence"), "") << i;
  }
}

TEST(FlyViewFast, SurfaceAtIsTheCellsSurfaceWrapped) {
  Field field;
  field.Fill([](int x, int y) { return x * 1.0 - y * 0.5; }, [](int, int) { return kGround; });
  FlyView view;
  view.SetLandscape(field.heights, 186, PixelsOf(field.picture.Dc()));  // sea level 100.5
  EXPECT_EQ(view.SurfaceAt(200.7, 10.2), 195.0f);
  EXPECT_EQ(view.SurfaceAt(200.7 + kSide, 10.2 - 2 * kSide), 195.0f);
  EXPECT_EQ(view.SurfaceAt(-0.5, 0), static_cast<float>(kSide - 1));
  EXPECT_EQ(view.SurfaceAt(5, 0), 100.5f);  // water: the sea level
}

// A random landscape's frame against the committed reference. To record it
// again on purpose: MARKVIDD_RECORD=1 build/markvidd_view_tests
// --gtest_filter='FlyViewReference.*'
TEST(FlyViewReference, RandomLandscapeMatchesTheReferenceFrame) {
  const fs::path reference = MARKVIDD_REFERENCE_FRAME;
  InterpolationState state;
  RandomSource random;
  MemoryPicture picture(kSide, kSide);
  const Grid heights =
      RenderLandscape(kSide, kSide, 45296.5f, 300, state, random, picture.Dc(), [](const std::string&) {});
  FlyView view;
  view.SetLandscape(heights, 300, PixelsOf(picture.Dc()));
  MemoryPicture frame(kSide, kSide);
  view.Draw(kReferencePose, PixelsOf(frame.Dc()));
  const DecodedPng actual = AsRgb(frame.Dc());
  if (const char* record = std::getenv("MARKVIDD_RECORD"); record && *record == '1') {
    ASSERT_TRUE(WriteRgbPngFile(reference, actual.width, actual.height, actual.rgb));
    GTEST_SKIP() << "recorded " << reference;
  }
  const DecodedPng expected = ReadPng(reference);
  ASSERT_EQ(expected.width, kSide) << "cannot read " << reference;
  ScratchFolder scratch("fly-reference");
  const std::string mismatch = ComparePictures(expected, actual, scratch.Path(), "fly-reference");
  if (!mismatch.empty()) scratch.Keep();
  EXPECT_EQ(mismatch, "");
}
