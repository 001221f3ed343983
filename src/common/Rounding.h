// Number conventions shared by every part of the program: rounding to the
// nearest integer with ties to even, truncation, comparisons at single
// precision, and loops over doubles.
#pragma once

#include <cfloat>
#include <cstdint>
#include <stdexcept>
#include <string>

static_assert(FLT_EVAL_METHOD == 0,
              "exact results need double arithmetic evaluated in double precision");

// Largest magnitude for which RoundHalfEven is exact (2^51).
constexpr double kRoundLimit = 2251799813685248.0;

// round(v): nearest integer, ties to even (71.5 -> 72, 214.5 -> 214), as a
// double. Adding and subtracting 1.5 * 2^52 lets the hardware's rounding mode
// (nearest, ties to even) do the work: no library call, so it is cheap enough
// for the per-cell loops. Without fast-math no compiler may fold the two
// steps away. Exact for |v| < kRoundLimit.
inline double RoundHalfEven(double v) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  return (v + kShift) - kShift;
}

// round(v) as an integer, checked: a value that does not fit (or NaN) is an
// error, never a silently wrapped index.
inline std::int64_t Round(double v) {
  if (!(v > -kRoundLimit && v < kRoundLimit)) {
    throw std::range_error("value out of range for rounding: " + std::to_string(v));
  }
  return static_cast<std::int64_t>(RoundHalfEven(v));
}

// trunc(v): drops the fraction toward zero, checked like Round.
inline std::int64_t Trunc(double v) {
  if (!(v > -kRoundLimit && v < kRoundLimit)) {
    throw std::range_error("value out of range for truncation: " + std::to_string(v));
  }
  return static_cast<std::int64_t>(v);
}

// Both sides rounded to single precision, then compared.
inline bool GreaterAtSingle(double a, double b) {
  return static_cast<float>(a) > static_cast<float>(b);
}
inline bool AtLeastAtSingle(double a, double b) {
  return static_cast<float>(a) >= static_cast<float>(b);
}
inline bool EqualAtSingle(double a, double b) {
  return static_cast<float>(a) == static_cast<float>(b);
}

// A loop from a up to b in steps of s over doubles: a, b and s are fixed when
// it starts, it runs while the counter is at most b and adds s after each pass.
template <class Body>
inline void StepLoop(double a, double b, double s, Body body) {
  for (double v = a; v <= b; v += s) body(v);
}
