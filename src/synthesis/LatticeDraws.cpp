// Lattice values drawn in lanes: lane k makes draws k, k + L, k + 2L... of
// the sequence, its state stepped L draws at a time. L is two vectors' worth,
// so that two chains of the states' multiplies run at once.
#include "LatticeDraws.h"

#include <cstdint>
#include <cstring>

#include "OctaveFill.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

// The step of L draws at once: state -> state * multiplier + increment.
struct LaneStep {
  std::uint64_t multiplier;
  std::uint64_t increment;
};
LaneStep StepOf(int lanes, std::uint64_t increment) {
  LaneStep step{1, 0};
  for (int k = 0; k < lanes; ++k) {
    step.increment = step.increment * RandomSource::kMultiplier + increment;
    step.multiplier *= RandomSource::kMultiplier;
  }
  return step;
}

// Exact for bits below 2^52: the bits under the exponent of 2^52, less 2^52.
constexpr std::uint64_t kTwoTo52Bits = 0x4330000000000000ULL;
constexpr double kTwoTo52 = 0x1p52;

template <int L>
struct Lanes {
  typedef std::uint64_t Words __attribute__((vector_size(8 * L)));
  typedef double Values __attribute__((vector_size(8 * L)));
};

template <int L, bool kSecond>
inline __attribute__((always_inline)) void DrawInLanes(RandomSource& random, std::size_t count,
                                                       double scale, double offset,
                                                       const LatticeRowDraws& into) {
  // A copy that no store can reach, so that its fields stay in registers.
  const LatticeRowDraws row = into;
  typedef typename Lanes<L>::Words Words;
  typedef typename Lanes<L>::Values Values;
  const std::uint64_t increment = random.Increment();
  std::uint64_t state = random.EngineState();
  std::size_t n = 0;
  if (count >= static_cast<std::size_t>(L)) {
    Words lanes;
    for (int k = 0; k < L; ++k) {
      lanes[k] = state;
      state = state * RandomSource::kMultiplier + increment;
    }
    const LaneStep step = StepOf(L, increment);
    for (; n + L <= count; n += L) {
      // Output(state), lane by lane, then >> 8 as NextBitsUncounted.
      const Words rotation = lanes >> 59;
      const Words shifted = ((lanes ^ (lanes >> 18)) >> 27) & 0xffffffffULL;
      const Words rotated =
          ((shifted >> rotation) | (shifted << ((32 - rotation) & 31))) & 0xffffffffULL;
      Words bits = (rotated >> 8) | kTwoTo52Bits;
      Values value;
      std::memcpy(&value, &bits, sizeof value);
      value = ((value - kTwoTo52) * scale) - offset;
      std::memcpy(row.values + n, &value, sizeof value);
      std::memcpy(row.copies + n, &value, sizeof value);
      const Values first = value * row.firstWeight;
      std::memcpy(row.firstProducts + n, &first, sizeof first);
      if constexpr (kSecond) {
        const Values second = value * row.secondWeight;
        std::memcpy(row.secondProducts + n, &second, sizeof second);
      }
      lanes = lanes * step.multiplier + step.increment;
    }
    state = lanes[0];
  }
  for (; n < count; ++n) {
    const double value = static_cast<double>(RandomSource::Output(state) >> 8) * scale - offset;
    row.values[n] = value;
    row.copies[n] = value;
    row.firstProducts[n] = value * row.firstWeight;
    if constexpr (kSecond) row.secondProducts[n] = value * row.secondWeight;
    state = state * RandomSource::kMultiplier + increment;
  }
  random.SetEngineState(state);
}

template <int L>
inline __attribute__((always_inline)) void DrawRow(RandomSource& random, std::size_t count,
                                                   double scale, double offset,
                                                   const LatticeRowDraws& row) {
  if (row.secondProducts) {
    DrawInLanes<L, true>(random, count, scale, offset, row);
  } else {
    DrawInLanes<L, false>(random, count, scale, offset, row);
  }
}

void DrawPortable(RandomSource& random, std::size_t count, double scale, double offset,
                  const LatticeRowDraws& row) {
  DrawRow<4>(random, count, scale, offset, row);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MARKVIDD_WIDE_DRAWS 1
__attribute__((target("avx2"), flatten)) void DrawAvx2(RandomSource& random, std::size_t count,
                                                       double scale, double offset,
                                                       const LatticeRowDraws& row) {
  DrawRow<8>(random, count, scale, offset, row);
}
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void DrawAvx512(
    RandomSource& random, std::size_t count, double scale, double offset,
    const LatticeRowDraws& row) {
  DrawRow<16>(random, count, scale, offset, row);
}
#endif

}  // namespace

void DrawLatticeRow(RandomSource& random, std::size_t count, double scale, double offset,
                    const LatticeRowDraws& row) {
#ifdef MARKVIDD_WIDE_DRAWS
  switch (FillPathRunning()) {
    case FillPath::Avx512: DrawAvx512(random, count, scale, offset, row); return;
    case FillPath::Avx2: DrawAvx2(random, count, scale, offset, row); return;
    case FillPath::Portable: break;
  }
#endif
  DrawPortable(random, count, scale, offset, row);
}
