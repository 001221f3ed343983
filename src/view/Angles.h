// Angles: sine and cosine of an angle in degrees, made of nothing but IEEE
// double arithmetic in a fixed order, so a camera pose turns into the same
// directions on every compiler and in the browser (libraries' sines differ
// in the last bit).
#pragma once

struct SinCos {
  double Sin = 0;
  double Cos = 1;
};

// Any finite angle in degrees. Whole multiples of 90 give exactly 0, 1 and
// -1; an angle and the same angle plus 360 give the same result bit for bit
// wherever the sum is exact.
SinCos SinCosDegrees(double degrees);
