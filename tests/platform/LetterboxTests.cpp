// Tests of the letterbox: where the drawing area sits in windows of any
// size, the pointer's way back into it, the scale for a display, and the
// scaled copy against its plain per-pixel definition.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "Letterbox.h"

namespace {

constexpr int kSide = 573;

struct FitCase {
  const char* name;
  int windowWidth, windowHeight;
  int scale, left, top;
  // A window position and the drawing-area pixel it must map to.
  int x, y, mappedX, mappedY;
};

const FitCase kFitCases[] = {
    {"exact x1", 573, 573, 1, 0, 0, 572, 0, 572, 0},
    {"x1 in full screen 1920x1080", 1920, 1080, 1, 673, 253, 673 + 286, 253 + 286, 286, 286},
    {"exact x2", 1146, 1146, 2, 0, 0, 1145, 3, 572, 1},
    {"x2 on a 1600x1300 screen", 1600, 1300, 2, 227, 77, 227 + 301, 77 + 600, 150, 300},
    {"x2, left border maps outside", 1600, 1300, 2, 227, 77, 226, 76, -1, -1},
    {"x2, right border maps outside", 1600, 1300, 2, 227, 77, 227 + 1146, 77 + 1146, 573, 573},
    {"exact x3", 1719, 1719, 3, 0, 0, 1718, 5, 572, 1},
    {"x3 in 2000x1800, odd border", 2000, 1800, 3, 140, 40, 140 + 2, 40 + 3, 0, 1},
    {"cropped 500x400", 500, 400, 1, -37, -87, 0, 0, 37, 87},
    {"cropped 500x400, bottom right", 500, 400, 1, -37, -87, 499, 399, 536, 486},
    {"cropped one way, wide the other", 1200, 300, 1, 313, -137, 313, 0, 0, 137},
};

class LetterboxFit : public ::testing::TestWithParam<FitCase> {};

}  // namespace

TEST_P(LetterboxFit, PlacesTheAreaAndMapsThePointerBack) {
  const FitCase& c = GetParam();
  const Letterbox box = FitDrawingArea(c.windowWidth, c.windowHeight, kSide, kSide);
  EXPECT_EQ(box.Scale, c.scale);
  EXPECT_EQ(box.Left, c.left);
  EXPECT_EQ(box.Top, c.top);
  const DrawingPoint at = MapPointer(box, c.x, c.y);
  EXPECT_EQ(at.X, c.mappedX);
  EXPECT_EQ(at.Y, c.mappedY);
}

INSTANTIATE_TEST_SUITE_P(Windows, LetterboxFit, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Every window pixel of a scaled area maps to the pixel whose block holds
// it, so a click means the same at every scale.
TEST(Letterbox, EachBlockMapsToOnePixel) {
  for (int scale = 1; scale <= 3; ++scale) {
    const Letterbox box{scale, 10, 20};
    for (int x = 10; x < 10 + 4 * scale; ++x) {
      EXPECT_EQ(MapPointer(box, x, 20).X, (x - 10) / scale) << scale << " " << x;
    }
  }
}

TEST(Letterbox, ScaleFollowsTheDisplay) {
  struct Case {
    float dpi;
    int usableWidth, usableHeight;
    int scale;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {96, 1920, 1080, 1},   {144, 1920, 1080, 1}, {192, 3840, 2160, 2}, {185, 3840, 2160, 2},
      {170, 3840, 2160, 1},  {288, 3840, 2160, 3}, {288, 1920, 1200, 2}, {192, 1000, 1000, 1},
      {2000, 9999, 9999, 8}, {0, 3840, 2160, 1},   {nan, 3840, 2160, 1}, {-5, 3840, 2160, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleForDisplay(c.dpi, c.usableWidth, c.usableHeight, kSide), c.scale)
        << c.dpi << " dpi, " << c.usableWidth << "x" << c.usableHeight;
  }
}

// A scale the user asks for is kept where it fits and lowered where it
// does not: --scale 2 on a 1280 x 1024 screen less a title bar is 1.
TEST(Letterbox, AskedScaleIsLoweredUntilItFits) {
  struct Case {
    int asked;
    int usableWidth, usableHeight;
    int scale;
  };
  const Case cases[] = {
      {2, 1280, 1024 - 25, 1}, {2, 1600, 1300 - 25, 2}, {2, 1146, 1146, 2}, {2, 1146, 1145, 1},
      {8, 3840, 2160 - 30, 3}, {3, 100, 100, 1},        {0, 3840, 2160, 1}, {99, 9999, 9999, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitScale(c.asked, c.usableWidth, c.usableHeight, kSide), c.scale)
        << "x" << c.asked << " in " << c.usableWidth << "x" << c.usableHeight;
  }
}

// The scaled copy against its definition: every window pixel inside the
// area shows the picture pixel MapPointer names; the border is untouched.
TEST(Letterbox, ScaledCopyIsNearestNeighbourOfThePointerMapping) {
  constexpr int kWidth = 37, kHeight = 23;
  std::vector<std::uint32_t> picture(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) picture[i] = 0x00010203u * (i + 1);
  const PixelView view{picture.data(), kWidth, kHeight, kWidth, PixelLayout::Xrgb};
  constexpr std::uint32_t kUntouched = 0xAB000000u;

  struct Case {
    int windowWidth, windowHeight;
    std::optional<Letterbox> box;  // FitDrawingArea's unless given
  };
  // x1, x2 and x3 with borders, windows that crop the picture, and scaled
  // boxes that start and end in the middle of a block.
  const Case cases[] = {{37, 23, {}},  {80, 50, {}},          {121, 75, {}},
                        {20, 10, {}},  {100, 12, {}},         {1, 1, {}},
                        {20, 10, Letterbox{2, -3, -1}},       {50, 40, Letterbox{3, -4, 5}},
                        {31, 9, Letterbox{5, -7, -2}}};
  for (const Case& c : cases) {
    const Letterbox box =
        c.box ? *c.box : FitDrawingArea(c.windowWidth, c.windowHeight, kWidth, kHeight);
    const int pitch = c.windowWidth + 3;  // rows padded as surfaces may be
    std::vector<std::uint32_t> window(static_cast<std::size_t>(pitch) * c.windowHeight,
                                      kUntouched);
    DrawLetterboxed(view, box, window.data(), c.windowWidth, c.windowHeight, pitch);
    for (int y = 0; y < c.windowHeight; ++y) {
      for (int x = 0; x < pitch; ++x) {
        const DrawingPoint at = MapPointer(box, x, y);
        const bool inside =
            x < c.windowWidth && at.X >= 0 && at.X < kWidth && at.Y >= 0 && at.Y < kHeight;
        const std::uint32_t expected = inside ? picture[at.Y * kWidth + at.X] : kUntouched;
        ASSERT_EQ(window[y * pitch + x], expected)
            << c.windowWidth << "x" << c.windowHeight << " x" << box.Scale << " at " << x << ","
            << y;
      }
    }
  }
}
