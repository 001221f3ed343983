// Correctly rounded cosine from a Taylor series in double-double arithmetic.
#include "Cosine.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// A value hi + lo with |lo| at most half an ulp of hi: about 106 bits.
struct DoubleDouble {
  double hi;
  double lo;
};

// Error-free transformations. They rely on round-to-nearest double
// arithmetic without contraction into fused multiply-adds, which the build
// guarantees (-ffp-contract=off, FLT_EVAL_METHOD == 0).
DoubleDouble TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

DoubleDouble QuickTwoSum(double a, double b) {  // needs |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's splitting into two 26-bit halves, exact for |a| well below 2^996.
void Split(double a, double& hi, double& lo) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double t = kSplitter * a;
  hi = t - (t - a);
  lo = a - hi;
}

DoubleDouble TwoProduct(double a, double b) {
  const double p = a * b;
  double aHi, aLo, bHi, bLo;
  Split(a, aHi, aLo);
  Split(b, bHi, bLo);
  return {p, ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo};
}

DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
  DoubleDouble s = TwoSum(a.hi, b.hi);
  const DoubleDouble t = TwoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = QuickTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return QuickTwoSum(s.hi, s.lo);
}

DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
  DoubleDouble p = TwoProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return QuickTwoSum(p.hi, p.lo);
}

DoubleDouble Divide(DoubleDouble a, double b) {
  const double q1 = a.hi / b;
  const DoubleDouble p = TwoProduct(q1, b);
  DoubleDouble r = TwoSum(a.hi, -p.hi);
  r.lo += a.lo;
  r.lo -= p.lo;
  return QuickTwoSum(q1, (r.hi + r.lo) / b);
}

// Terms x^(2n) / (2n)! up to 2n = 54: for |x| <= 4 the first one left out
// is below 1e-40, far under the 1e-32 that double-double can hold.
constexpr int kTerms = 27;

}  // namespace

double Cosine(double x) {
  if (!(std::fabs(x) <= kCosineLimit)) {
    throw std::domain_error("Cosine needs |x| <= 4, got " + std::to_string(x));
  }
  // The alternating terms grow to about 4 before they fall, so the sum loses
  // a few of its 106 bits; what is left decides the rounding of every table
  // entry (the closest of them lies 4e-5 ulp from a halfway point).
  const DoubleDouble square = TwoProduct(x, x);
  DoubleDouble term{1.0, 0.0};
  DoubleDouble sum{1.0, 0.0};
  for (int n = 1; n <= kTerms; ++n) {
    term = Divide(Multiply(term, square), static_cast<double>((2 * n - 1) * (2 * n)));
    sum = Add(sum, n % 2 == 1 ? DoubleDouble{-term.hi, -term.lo} : term);
  }
  return sum.hi + sum.lo;
}
