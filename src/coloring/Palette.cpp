// The random land and water colors of one picture.
#include "Palette.h"

#include "Rounding.h"

namespace {

// A draw in [0, 1) becomes a channel of 0 ... 192.
constexpr double kChannelScale = 192;
constexpr std::uint32_t kFullChannel = 255;

std::uint32_t ChannelOf(float draw) {
  return static_cast<std::uint32_t>(Round(draw * kChannelScale));
}

// The products below are exact in double precision (a 24-bit draw times a
// 24-bit number), so only the final rounding decides.
PackedColor Scaled(double factor, PackedColor packed) {
  return static_cast<PackedColor>(Round(factor * packed));
}

}  // namespace

PackedColor LandColorOf(float r1, float r2, float r3) {
  return Scaled(r3, RGB(ChannelOf(r1), kFullChannel, ChannelOf(r2)));
}

PackedColor WaterColorOf(float r4, float r5, float r6) {
  return Scaled(static_cast<double>(r6) * 0.5 + 0.5,
                RGB(ChannelOf(r4), ChannelOf(r5), kFullChannel));
}

Palette DrawPalette(RandomSource& Random) {
  // Named one by one: the order of evaluation of function arguments is not
  // fixed, the order of the draws is.
  const float r1 = Random.Next();
  const float r2 = Random.Next();
  const float r3 = Random.Next();
  const float r4 = Random.Next();
  const float r5 = Random.Next();
  const float r6 = Random.Next();
  return Palette{LandColorOf(r1, r2, r3), WaterColorOf(r4, r5, r6)};
}
