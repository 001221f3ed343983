// The camera pose's text form and the angles behind its directions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Angles.h"
#include "CameraPose.h"
#include "FlyLink.h"

TEST(CameraPose, TextReadsBackAsTheSamePose) {
  const CameraPose poses[] = {
      {286.5f, 286.5f, 400, 0, 0},
      {0.1f, -1e7f, -1020, 359.999f, -60},
      {3e30f, 1.17549435e-38f, kMaxAltitude, -720.25f, kMaxPitch},
  };
  for (const CameraPose& pose : poses) {
    const std::string text = CameraText(pose);
    const auto back = ParseCameraText(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, pose) << text;
  }
  EXPECT_EQ(CameraText({286.5f, 10, 400.25f, 90, -5}), "286.5,10,400.25,90,-5");
}

TEST(CameraPose, BadTextSaysWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "'' has 1 values, not the 5 of X,Y,ALTITUDE,HEADING,PITCH"},
      {"1,2,3", "'1,2,3' has 3 values, not the 5 of X,Y,ALTITUDE,HEADING,PITCH"},
      {"1,2,3,4,5,6", "'1,2,3,4,5,6' has 6 values, not the 5 of X,Y,ALTITUDE,HEADING,PITCH"},
      {"1,2,,4,5", "ALTITUDE '' is not a number"},
      {"a,2,3,4,5", "X 'a' is not a number"},
      {"1,nan,3,4,5", "Y 'nan' is not a number"},
      {"1,2,3,inf,5", "HEADING 'inf' is not a number"},
      {"1,2,3,4,1e39", "PITCH '1e39' is not a number"},
      {"1, 2,3,4,5", "Y ' 2' is not a number"},
      {"1,2,100001,4,5", "ALTITUDE 100001 is out of range: it must be -100000 ... 100000"},
      {"1,2,3,4,60.01", "PITCH 60.01 is out of range: it must be -60 ... 60"},
      {"1,2,3,4,-90", "PITCH -90 is out of range: it must be -60 ... 60"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseCameraText(c.text, &error).has_value()) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

// Quarter turns are exact, the rest within a couple of units in the last
// place of the library's values, and whole turns change nothing.
TEST(Angles, SinCosDegreesIsExactOnQuarterTurnsAndCloseElsewhere) {
  const struct { double degrees, sin, cos; } exact[] = {
      {0, 0, 1}, {90, 1, 0}, {180, 0, -1}, {270, -1, 0}, {-90, -1, 0}, {720, 0, 1}};
  for (const auto& e : exact) {
    const SinCos sc = SinCosDegrees(e.degrees);
    EXPECT_EQ(sc.Sin, e.sin) << e.degrees;
    EXPECT_EQ(sc.Cos, e.cos) << e.degrees;
  }
  for (double d = -400; d <= 400; d += 0.37) {
    const SinCos sc = SinCosDegrees(d);
    // The library's sine of the whole turn's rest, so the two differ only by
    // their polynomials.
    const double radians = std::fmod(d, 360.0) * 3.14159265358979323846 / 180;
    EXPECT_NEAR(sc.Sin, std::sin(radians), 2e-15) << d;
    EXPECT_NEAR(sc.Cos, std::cos(radians), 2e-15) << d;
    const SinCos turned = SinCosDegrees(d + 360);
    if (d + 360 - 360 == d) {
      EXPECT_EQ(turned.Sin, sc.Sin) << d;
      EXPECT_EQ(turned.Cos, sc.Cos) << d;
    }
  }
}

TEST(FlyLink, FragmentCarriesTheViewAndPose) {
  const CameraPose pose{200.5f, 350.25f, 520, 33, -4};
  EXPECT_EQ(FlyFragment(pose), "view=fly&camera=200.5,350.25,520,33,-4");
  struct Case {
    const char* fragment;
    bool fly;
  };
  const Case cases[] = {
      {"#seed=45296.5&y=300&view=fly&camera=200.5,350.25,520,33,-4", true},
      {"camera=200.5,350.25,520,33,-4&seed=1&view=fly&y=2", true},
      {"#seed=45296.5&y=300", false},
      {"#seed=45296.5&y=300&view=top&camera=200.5,350.25,520,33,-4", false},
      {"#seed=45296.5&y=300&view=fly", false},
      {"#seed=45296.5&y=300&view=fly&camera=1,2,3", false},
      {"#view=fly&camera=200.5,350.25,520,33,-400", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseFlyFragment(c.fragment);
    EXPECT_EQ(parsed.has_value(), c.fly) << c.fragment;
    if (parsed) {
      EXPECT_EQ(*parsed, pose) << c.fragment;
    }
  }
}
