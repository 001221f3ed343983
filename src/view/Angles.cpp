// Sine and cosine in degrees: an exact reduction to [-45, 45] degrees and
// Taylor polynomials there, evaluated in a fixed order.
#include "Angles.h"

#include <cmath>

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

// On |x| <= pi / 4 the terms after the last one here are below 1e-16.
double SinPolynomial(double x) {
  const double x2 = x * x;
  double sum = 1.0 / 1307674368000;  // 1 / 15!
  sum = sum * -x2 + 1.0 / 6227020800;
  sum = sum * -x2 + 1.0 / 39916800;
  sum = sum * -x2 + 1.0 / 362880;
  sum = sum * -x2 + 1.0 / 5040;
  sum = sum * -x2 + 1.0 / 120;
  sum = sum * -x2 + 1.0 / 6;
  return x + x * (sum * -x2);
}

double CosPolynomial(double x) {
  const double x2 = x * x;
  double sum = 1.0 / 20922789888000;  // 1 / 16!
  sum = sum * -x2 + 1.0 / 87178291200;
  sum = sum * -x2 + 1.0 / 479001600;
  sum = sum * -x2 + 1.0 / 3628800;
  sum = sum * -x2 + 1.0 / 40320;
  sum = sum * -x2 + 1.0 / 720;
  sum = sum * -x2 + 1.0 / 24;
  sum = sum * -x2 + 1.0 / 2;
  return 1 + sum * -x2;
}

}  // namespace

SinCos SinCosDegrees(double degrees) {
  // fmod is exact, so the reduction loses nothing.
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360;
  const double quarter = std::floor((d + 45) / 90);
  const double rest = d - 90 * quarter;  // -45 ... 45
  const double x = rest * kRadiansPerDegree;
  const double s = SinPolynomial(x);
  const double c = CosPolynomial(x);
  switch (static_cast<int>(quarter) & 3) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
  }
}
