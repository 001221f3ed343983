// The reference interpolation, one statement per step.
#include "ReferenceInterpolate.h"

#include <cmath>

#include "MpfrCosine.h"

namespace {

long long RoundIndex(double v) { return static_cast<long long>(std::nearbyint(v)); }
long long TruncIndex(double v) { return static_cast<long long>(std::trunc(v)); }

double ReferencePI(ReferenceState& state) {
  if (state.PiValue == 0) state.PiValue = 4 * std::atan(1.0);
  return state.PiValue;
}

double Cos(const ReferenceState& state, long long i) { return state.CosTable.at(i - state.CosLow); }

}  // namespace

void ReferenceInterpolate(ReferenceState& state, Grid& Arr, double x1, double x2, double y1,
                          double y2) {
  if (!state.CosReady) {
    state.CosReady = true;
    const long long lo = RoundIndex(-ReferencePI(state) * 1000);
    const long long hi = RoundIndex(ReferencePI(state) * 1000);
    state.CosLow = lo;
    state.CosTable.assign(hi - lo + 1, 0.0);
    for (long long i = lo; i <= hi; ++i) state.CosTable.at(i - lo) = MpfrCosine(i / 1000.0);
  }
  const double yEnd = TruncIndex(y2);
  for (double yy = TruncIndex(y1); yy <= yEnd; yy += 1) {
    const long long iy = RoundIndex((ReferencePI(state) * 1000) * (yy - y1) / (y2 - y1));
    const double wy = (1 - Cos(state, iy)) / 2;
    const double left = (1 - wy) * Arr(RoundIndex(x1), RoundIndex(y1)) +
                        wy * Arr(RoundIndex(x1), RoundIndex(y2));
    const double right = (1 - wy) * Arr(RoundIndex(x2), RoundIndex(y1)) +
                         wy * Arr(RoundIndex(x2), RoundIndex(y2));
    const double xEnd = TruncIndex(x2);
    for (double xx = TruncIndex(x1); xx <= xEnd; xx += 1) {
      const long long ix = RoundIndex((ReferencePI(state) * 1000) * (xx - x1) / (x2 - x1));
      const double wx = (1 - Cos(state, ix)) / 2;
      Arr(static_cast<long long>(xx), static_cast<long long>(yy)) = (1 - wx) * left + wx * right;
    }
  }
}
