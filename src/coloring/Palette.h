// The palette of one picture: a land color and a water color made from six
// random draws.
#pragma once

#include "PackedColor.h"
#include "RandomSource.h"

struct Palette {
  PackedColor LandColor = 0;
  PackedColor WaterColor = 0;
};

// round(r3 x RGB(round(r1 x 192), 255, round(r2 x 192))). The factor scales the
// packed number as a whole, so carries and borrows move between channels: blue
// is scaled nearly in proportion and the lower channels get mixed. For draws
// in [0, 1) the result fits in 24 bits. LandColorOf(0.5, 0.25, 0.5) is 0x187FB0.
PackedColor LandColorOf(float r1, float r2, float r3);

// round((r6 x 0.5 + 0.5) x RGB(round(r4 x 192), round(r5 x 192), 255)), a color
// with a strong blue part. WaterColorOf(0.25, 0.5, 0.5) is 0xBF8824.
PackedColor WaterColorOf(float r4, float r5, float r6);

// Takes six draws from Random, r1 ... r6 in this order: the first three make
// LandColor, the last three WaterColor.
Palette DrawPalette(RandomSource& Random);
