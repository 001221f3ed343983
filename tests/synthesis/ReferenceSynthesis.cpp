// The reference interpolation and octave loop, one statement per step.
#include "ReferenceSynthesis.h"

#include <cmath>

#include "MpfrCosine.h"
#include "Status.h"

namespace {

long long RoundIndex(double v) { return static_cast<long long>(std::nearbyint(v)); }
long long TruncIndex(double v) { return static_cast<long long>(std::trunc(v)); }

double ReferencePI(ReferenceState& state) {
  if (state.PiValue == 0) state.PiValue = 4 * std::atan(1.0);
  return state.PiValue;
}

double Cos(const ReferenceState& state, long long i) { return state.CosTable.at(i - state.CosLow); }

bool EqualAtSingle(double a, double b) { return static_cast<float>(a) == static_cast<float>(b); }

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
  ++state.Calls;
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
      ++state.Writes;
    }
  }
}

void ReferenceGenerate(Grid& Heights, ReferenceState& state, RandomSource& Random,
                       float secondsSinceMidnight, std::vector<std::string>& texts,
                       int octaves) {
  const float DrawW = static_cast<float>(Heights.Columns());
  const float DrawH = static_cast<float>(Heights.Rows());
  Random.Reseed(secondsSinceMidnight);
  Grid Work(Heights.Columns(), Heights.Rows());
  texts.push_back("Generar...");
  double prevY = 0;
  for (int oct = 0; oct <= octaves - 1; ++oct) {
    const double freq = std::pow(2.0, oct + 2);
    const double amp = std::pow(2.0, 9 - oct);
    double prevX = 0;
    const double endY = DrawH - 1;
    const double stepY = (DrawH - 1) / freq;
    for (double y = 0; y <= endY; y += stepY) {
      const double endX = DrawW - 1;
      const double stepX = (DrawW - 1) / freq;
      for (double x = 0; x <= endX; x += stepX) {
        const double r = Random.Next();
        Work(RoundIndex(x), RoundIndex(y)) = r * amp * 2 - amp;
        if (!EqualAtSingle(y, DrawH - 1)) {
          if (EqualAtSingle(x, DrawW - 1)) {
            Work(RoundIndex(x), RoundIndex(y)) = Work(0, RoundIndex(y));
          }
        } else {
          if (!EqualAtSingle(x, DrawW - 1)) {
            Work(RoundIndex(x), RoundIndex(y)) = Work(RoundIndex(x), 0);
          } else {
            Work(RoundIndex(x), RoundIndex(y)) = Work(0, 0);
          }
        }
        if (x > 0 && y > 0) ReferenceInterpolate(state, Work, prevX, x, prevY, y);
        prevX = x;
      }
      prevY = y;
    }
    for (int y = 0; y < Heights.Rows(); ++y) {
      for (int x = 0; x < Heights.Columns(); ++x) Heights(x, y) = Work(x, y) + Heights(x, y);
    }
    texts.push_back(PercentText((oct + 1) / static_cast<double>(octaves) / 2));
  }
  Work.Release();
}
