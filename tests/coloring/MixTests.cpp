// Tests of Mix: clamping, rounding ties to even per channel, ignored high bits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Mix.h"

namespace {

// Holds Mix to exact packed results. One loop runs the whole table and reports each wrong row with
// its inputs, and a separate test covers the weight that gives no color at all but an exception.
struct MixCase {
  const char* what;
  PackedColor c1;
  PackedColor c2;
  // Share of c2 in the blend: 0 gives c1, 1 gives c2.
  double pp;
  PackedColor expected;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Red sits in the lowest byte, so 0x80FF80 reads blue 128, green 255, red 128.
const MixCase kMixCases[] = {
    {"green with white, red tie 127.5 goes up to even 128", 0x00FF00, 0xFFFFFF, 0.5, 0x80FF80},
    {"toward black: 64.5 -> 64, 39, 13.5 -> 14", 0x123456, 0x000000, 0.25, 0x0E2740},
    {"ties of 0.5 in every channel go down to 0", 0x010101, 0x000000, 0.5, 0x000000},
    {"ties of 1.5 in every channel go up to 2", 0x030303, 0x000000, 0.5, 0x020202},
    {"no carry between channels", 0x0000FF, 0x00FF00, 0.5, 0x008080},
    {"white with itself stays white", 0xFFFFFF, 0xFFFFFF, 0.3, 0xFFFFFF},
    {"weight 0 is C1", 0x123456, 0xABCDEF, 0.0, 0x123456},
    {"weight 1 is C2", 0x123456, 0xABCDEF, 1.0, 0xABCDEF},
    {"weight above 1 is C2", 0x123456, 0xABCDEF, 1.5, 0xABCDEF},
    {"huge weight is C2", 0x123456, 0xABCDEF, 1e300, 0xABCDEF},
    {"infinite weight is C2", 0x123456, 0xABCDEF, kInf, 0xABCDEF},
    {"weight below 0 is C1", 0x123456, 0xABCDEF, -0.25, 0x123456},
    {"minus infinity is C1", 0x123456, 0xABCDEF, -kInf, 0x123456},
    {"high bits of both inputs are ignored", 0xAB00FF00, 0xCDFFFFFF, 0.5, 0x80FF80},
    {"high bits ignored at the clamp too", 0xFF123456, 0xFFABCDEF, 2.0, 0xABCDEF},
};

TEST(Mix, TableOfBlends) {
  for (const MixCase& c : kMixCases) {
    EXPECT_EQ(Mix(c.c1, c.c2, c.pp), c.expected)
        << c.what << std::hex << ": Mix(0x" << c.c1 << ", 0x" << c.c2 << ", " << c.pp << ")";
  }
}

// NaN compares false with both 0 and 1, so clamping cannot place it as it does the infinities.
TEST(Mix, WeightThatIsNotANumberIsAnError) {
  EXPECT_THROW(Mix(0x123456, 0xABCDEF, std::nan("")), std::domain_error);
}

}  // namespace
