// Tests of the palette: the packed number scaled as a whole, rounding, draw order.
#include <gtest/gtest.h>

#include "Palette.h"

namespace {

TEST(Palette, ColorsFromChosenDraws) {
  // RGB(96, 255, 48) = 3211104, halved: carries move between the channels.
  EXPECT_EQ(LandColorOf(0.5f, 0.25f, 0.5f), 0x187FB0u);
  // RGB(48, 96, 255) = 16736304, times 0.75.
  EXPECT_EQ(WaterColorOf(0.25f, 0.5f, 0.5f), 0xBF8824u);
  // 0.9975 x 192 = 191.52 rounds up to 192; r3 = 1 keeps the packed value.
  EXPECT_EQ(LandColorOf(0.9975f, 0.0f, 1.0f), RGB(192, 255, 0));
  // Channel ties go to even: 3/128 x 192 = 4.5 -> 4, 5/128 x 192 = 7.5 -> 8.
  EXPECT_EQ(LandColorOf(3.0f / 128, 5.0f / 128, 1.0f), RGB(4, 255, 8));
  EXPECT_EQ(WaterColorOf(5.0f / 128, 3.0f / 128, 1.0f), RGB(8, 4, 255));
  // The final rounding ties to even too: 0.5 x RGB(1, 255, 0) = 32640.5.
  EXPECT_EQ(LandColorOf(1.0f / 192, 0.0f, 0.5f), 32640u);
  // Water never falls below half its packed value: r6 = 0 gives the factor 0.5.
  EXPECT_EQ(WaterColorOf(0.0f, 0.0f, 0.0f), RGB(0, 0, 255) / 2);
}

TEST(Palette, DrawsSixValuesInOrder) {
  RandomSource random;
  random.Reseed(43210.5f);
  RandomSource copy = random;
  float r[6];
  for (float& value : r) value = copy.Next();

  const Palette palette = DrawPalette(random);
  EXPECT_EQ(palette.LandColor, LandColorOf(r[0], r[1], r[2]));
  EXPECT_EQ(palette.WaterColor, WaterColorOf(r[3], r[4], r[5]));
  EXPECT_EQ(random.Draws(), 6u);
  EXPECT_EQ(random.Next(), copy.Next()) << "the next draw follows the six";
}

}  // namespace
