// The flight over a made landscape: across every edge of the grid in every
// direction at full speed, and from extreme poses, each frame drawn (and
// some against the plain frame), the camera always above the ground and
// within the grid. Run under the sanitizers too, for the wrap's tables.
#include <gtest/gtest.h>

#include <cmath>

#include "DrawingArea.h"
#include "Flight.h"
#include "MemoryDrawing.h"

namespace {

constexpr int kSide = kDrawingSide;
constexpr double kFullSpeed = kSide / 2.0 * 0.05;  // the pointer at the window's edge

struct Land {
  Land() : heights(kSide, kSide), picture(kSide, kSide) {
    const double k = 2 * 3.14159265358979 / kSide;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        heights(x, y) = 600 * std::sin(2 * k * x) * std::sin(3 * k * y) + 200 * std::cos(11 * k * x);
        SetPixel(picture.Dc(), x, y, static_cast<PackedColor>(x | (y << 8) | 0x400000));
      }
    }
  }
  Grid heights;
  MemoryPicture picture;
};

}  // namespace

TEST(Flight, CrossesEveryEdgeOfTheGridAboveTheGround) {
  const Land land;
  const double edge = kSide - 0.01;
  const double starts[][2] = {{0, 0},     {edge, 0},     {0, edge},  {edge, edge},
                              {286.5, 0}, {286.5, edge}, {0, 286.5}, {edge, 286.5}};
  const double headings[] = {0, 45, 90, 135, 180, 225, 270, 315};
  MemoryPicture frame(kSide, kSide);
  MemoryPicture plain(kSide, kSide);
  for (const auto& start : starts) {
    for (const double heading : headings) {
      Flight flight;
      Grid heights = land.heights;
      flight.SetLandscape(std::move(heights), 300, PixelsOf(land.picture.Dc()));
      flight.Start(start[0], start[1]);
      flight.SetPose({flight.Pose().X, flight.Pose().Y, flight.Pose().Altitude,
                      static_cast<float>(heading), Flight::kPitch});
      for (int i = 0; i < 12; ++i) {
        // Forward (and back) at full speed, turning a little: over the edge.
        flight.Advance(0.1, i % 2 ? 1.0 : -1.0, i < 8 ? -kFullSpeed : kFullSpeed);
        const CameraPose pose = flight.Pose();
        ASSERT_GE(pose.X, 0);
        ASSERT_LT(pose.X, kSide);
        ASSERT_GE(pose.Y, 0);
        ASSERT_LT(pose.Y, kSide);
        ASSERT_GE(pose.Heading, 0);
        ASSERT_LT(pose.Heading, 360);
        const double below = land.heights(static_cast<int>(pose.X), static_cast<int>(pose.Y));
        ASSERT_GE(pose.Altitude, below + Flight::kLowestHeight - 0.01) << CameraText(pose);
        flight.Draw(PixelsOf(frame.Dc()));
      }
      DrawFlyFramePlain(flight.KeptHeights(), 300, PixelsOf(land.picture.Dc()), flight.Pose(),
                        PixelsOf(plain.Dc()));
      for (int y = 0; y < kSide; y += 5)
        for (int x = 0; x < kSide; ++x)
          ASSERT_EQ(frame.At(x, y), plain.At(x, y)) << CameraText(flight.Pose());
    }
  }
}

// Poses at the ends of every range fly on and draw without a fault; a pose
// under the ground is lifted above it at the first frame.
TEST(Flight, FliesOnFromExtremePoses) {
  const Land land;
  const CameraPose poses[] = {
      {0, 0, kMaxAltitude, 0, kMaxPitch},
      {572.999f, 572.999f, -kMaxAltitude, 359.999f, -kMaxPitch},
      {-1e30f, 1e30f, 0, -1e20f, 0},
      {286.5f, 286.5f, -1020, 90, kMaxPitch},
  };
  MemoryPicture frame(kSide, kSide);
  for (const CameraPose& start : poses) {
    Flight flight;
    Grid heights = land.heights;
    flight.SetLandscape(std::move(heights), 300, PixelsOf(land.picture.Dc()));
    flight.SetPose(start);
    flight.Draw(PixelsOf(frame.Dc()));
    for (int i = 0; i < 5; ++i) {
      flight.Advance(0.1, kFullSpeed, -kFullSpeed);
      flight.Draw(PixelsOf(frame.Dc()));
      const CameraPose pose = flight.Pose();
      ASSERT_TRUE(std::isfinite(pose.X) && std::isfinite(pose.Y) && std::isfinite(pose.Altitude))
          << CameraText(pose);
      EXPECT_LE(std::fabs(pose.Altitude), kMaxAltitude);
      EXPECT_GE(pose.Altitude, land.heights(static_cast<int>(pose.X), static_cast<int>(pose.Y)) +
                                   Flight::kLowestHeight - 0.01);
    }
  }
}
