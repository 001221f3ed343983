// Correctly rounded cosines of i / 1000, by rotating a double-double point
// around the circle in steps of 1 / 1000. The compiler computes them: the
// table is a constant of the program, built with the same IEEE double
// arithmetic as at run time, so no process spends time on it.
#include "Cosine.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

// A value hi + lo with |lo| at most half an ulp of hi: about 106 bits.
struct DoubleDouble {
  double hi;
  double lo;
};

// Error-free transformations. They rely on round-to-nearest double
// arithmetic without contraction into fused multiply-adds, which constant
// evaluation gives (and the build guarantees at run time too:
// -ffp-contract=off, FLT_EVAL_METHOD == 0).
constexpr DoubleDouble TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

constexpr DoubleDouble QuickTwoSum(double a, double b) {  // needs |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's splitting into two 26-bit halves, exact for |a| well below 2^996.
constexpr void Split(double a, double& hi, double& lo) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double t = kSplitter * a;
  hi = t - (t - a);
  lo = a - hi;
}

constexpr DoubleDouble TwoProduct(double a, double b) {
  const double p = a * b;
  double aHi = 0, aLo = 0, bHi = 0, bLo = 0;
  Split(a, aHi, aLo);
  Split(b, bHi, bLo);
  return {p, ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo};
}

constexpr DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
  DoubleDouble s = TwoSum(a.hi, b.hi);
  const DoubleDouble t = TwoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = QuickTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return QuickTwoSum(s.hi, s.lo);
}

constexpr DoubleDouble Negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

constexpr DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
  DoubleDouble p = TwoProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return QuickTwoSum(p.hi, p.lo);
}

constexpr DoubleDouble Divide(DoubleDouble a, double b) {
  const double q1 = a.hi / b;
  const DoubleDouble p = TwoProduct(q1, b);
  DoubleDouble r = TwoSum(a.hi, -p.hi);
  r.lo += a.lo;
  r.lo -= p.lo;
  return QuickTwoSum(q1, (r.hi + r.lo) / b);
}

constexpr double kSteps = 1000;  // steps to the radian

constexpr std::array<double, kCosineCount> CorrectCosines() {
  std::array<double, kCosineCount> values{};
  constexpr int count = kCosineCount;
  // The step of 1 / 1000 radian in double-double, and its cosine and sine by
  // their series: with h^10 / 10! below 1e-36 five terms each suffice.
  const double stepHi = 1 / kSteps;
  const DoubleDouble rest = TwoProduct(stepHi, kSteps);  // stepHi * 1000, exactly
  const DoubleDouble step{stepHi, ((1 - rest.hi) - rest.lo) / kSteps};
  const DoubleDouble square = Multiply(step, step);
  DoubleDouble cosStep{1, 0};
  DoubleDouble sinStep = step;
  DoubleDouble term{1, 0};
  DoubleDouble sinTerm = step;
  for (int n = 1; n <= 5; ++n) {
    term = Divide(Multiply(term, square), static_cast<double>((2 * n - 1) * (2 * n)));
    sinTerm = Divide(Multiply(sinTerm, square), static_cast<double>((2 * n) * (2 * n + 1)));
    cosStep = Add(cosStep, n % 2 == 1 ? Negate(term) : term);
    sinStep = Add(sinStep, n % 2 == 1 ? Negate(sinTerm) : sinTerm);
  }

  // The angle i / 1000 as a + b, a = 64 m / 1000 and b = r / 1000 with
  // r < 64: the cosines and sines of the 64 small angles b by turning a point
  // one step at a time, those of the angles a by turning one 64 steps at a
  // time, and each entry from one of each: cos(a + b) = cos a cos b - sin a
  // sin b. Every value keeps about 106 bits less a few dozen turns' errors.
  constexpr int kFine = 64;
  const auto turn = [](DoubleDouble& c, DoubleDouble& s, DoubleDouble cosBy, DoubleDouble sinBy) {
    const DoubleDouble nextC = Add(Multiply(c, cosBy), Negate(Multiply(s, sinBy)));
    s = Add(Multiply(s, cosBy), Multiply(c, sinBy));
    c = nextC;
  };
  DoubleDouble cosFine[kFine + 1]{};
  DoubleDouble sinFine[kFine + 1]{};
  cosFine[0] = {1, 0};
  sinFine[0] = {0, 0};
  for (int r = 1; r <= kFine; ++r) {
    cosFine[r] = cosFine[r - 1];
    sinFine[r] = sinFine[r - 1];
    turn(cosFine[r], sinFine[r], cosStep, sinStep);
  }
  DoubleDouble cosCoarse{1, 0};
  DoubleDouble sinCoarse{0, 0};

  // The table's argument is the double x = i / 1000, off the exact angle by
  // e = x - i / 1000 (below 3e-16), so cos x = c cos e - s sin e = c - s e -
  // c e^2 / 2 to far more bits than the rounding needs. The closest of the
  // cosines to a halfway point between two doubles lies 4e-5 ulp from it,
  // far outside what is left of the error.
  for (int base = 0; base < count; base += kFine) {
    for (int r = 0; r < kFine && base + r < count; ++r) {
      const int i = base + r;
      const DoubleDouble c = Add(Multiply(cosCoarse, cosFine[r]),
                                 Negate(Multiply(sinCoarse, sinFine[r])));
      const double s = sinCoarse.hi * cosFine[r].hi + cosCoarse.hi * sinFine[r].hi;
      const double x = static_cast<double>(i) / kSteps;
      const DoubleDouble scaled = TwoProduct(x, kSteps);  // x * 1000, exactly
      const double e = ((scaled.hi - i) + scaled.lo) / kSteps;
      const DoubleDouble value = Add(c, {-(s * e), -(c.hi * (e * e) / 2)});
      values[i] = value.hi + value.lo;
    }
    turn(cosCoarse, sinCoarse, cosFine[kFine], sinFine[kFine]);
  }
  return values;
}

constexpr std::array<double, kCosineCount> kCosines = CorrectCosines();

}  // namespace

void Cosines(double* values, int count) {
  if (count < 0 || count > kCosineCount) {
    throw std::invalid_argument("Cosines: at most 4000 values");
  }
  std::copy_n(kCosines.begin(), count, values);
}
