// Lattice values drawn in lanes: lane k makes draws k, k + L, k + 2L... of
// the sequence, its state stepped L draws at a time.
#include "LatticeDraws.h"

#include <cstdint>
#include <cstring>

#include "OctaveFill.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

constexpr int kMostLanes = 16;

// The steps of k draws at once, k = 0 ... kMostLanes: state ->
// state * multiplier[k] + increment[k], for one increment (every source
// draws from the same stream; another gets its own, made on the spot).
struct LaneSteps {
  std::uint64_t of;
  std::uint64_t multiplier[kMostLanes + 1];
  std::uint64_t increment[kMostLanes + 1];
};
LaneSteps StepsFor(std::uint64_t increment) {
  LaneSteps steps{increment, {1}, {0}};
  for (int k = 1; k <= kMostLanes; ++k) {
    steps.multiplier[k] = steps.multiplier[k - 1] * RandomSource::kMultiplier;
    steps.increment[k] = steps.increment[k - 1] * RandomSource::kMultiplier + increment;
  }
  return steps;
}

template <int L>
struct Lanes {
  typedef std::uint64_t States __attribute__((vector_size(8 * L)));
  typedef std::int32_t Words __attribute__((vector_size(4 * L)));
  typedef std::uint32_t UnsignedWords __attribute__((vector_size(4 * L)));
  typedef double Values __attribute__((vector_size(8 * L)));
};

template <class Vector>
inline __attribute__((always_inline)) Vector Load(const std::uint64_t* p) {
  Vector v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class Vector>
inline __attribute__((always_inline)) void Store(double* p, Vector v) {
  std::memcpy(p, &v, sizeof v);
}

// Two vectors of L lanes each: lanes 0 ... L - 1 in the first, L ... 2L - 1
// in the second, so that two chains of the states' multiplies run at once.
template <int L, bool kSecond>
inline __attribute__((always_inline)) void DrawInLanes(RandomSource& random, std::size_t count,
                                                       double scale, double offset,
                                                       const LatticeRowDraws& into) {
  static_assert(2 * L <= kMostLanes);
  // A copy that no store can reach, so that its fields stay in registers.
  const LatticeRowDraws row = into;
  typedef typename Lanes<L>::States States;
  typedef typename Lanes<L>::Words Words;
  typedef typename Lanes<L>::UnsignedWords UnsignedWords;
  typedef typename Lanes<L>::Values Values;
  static const LaneSteps usual = StepsFor(RandomSource().Increment());
  const std::uint64_t increment = random.Increment();
  const LaneSteps steps = increment == usual.of ? usual : StepsFor(increment);
  std::uint64_t state = random.EngineState();
  std::size_t n = 0;
  // Values of L draws from the states of their lanes: Output(state), in
  // 32-bit lanes once the bits are 32, then >> 8 as NextBitsUncounted; bits
  // below 2^24 convert exactly.
  const auto values = [&](States lanes) __attribute__((always_inline)) {
    const UnsignedWords rotation = __builtin_convertvector(lanes >> 59, UnsignedWords);
    const UnsignedWords shifted =
        __builtin_convertvector((lanes ^ (lanes >> 18)) >> 27, UnsignedWords);
    const UnsignedWords rotated = (shifted >> rotation) | (shifted << ((0u - rotation) & 31u));
    return __builtin_convertvector(reinterpret_cast<Words>(rotated >> 8), Values) * scale -
           offset;
  };
  const auto put = [&](std::size_t at, Values value) __attribute__((always_inline)) {
    Store(row.values + at, value);
    Store(row.copies + at, value);
    Store(row.firstProducts + at, value * row.firstWeight);
    if constexpr (kSecond) Store(row.secondProducts + at, value * row.secondWeight);
  };
  if (count >= static_cast<std::size_t>(2 * L)) {
    // Lane k at the state k draws on.
    States first = state * Load<States>(steps.multiplier) + Load<States>(steps.increment);
    States second =
        state * Load<States>(steps.multiplier + L) + Load<States>(steps.increment + L);
    const std::uint64_t stepMultiplier = steps.multiplier[2 * L];
    const std::uint64_t stepIncrement = steps.increment[2 * L];
    for (; n + 2 * L <= count; n += 2 * L) {
      put(n, values(first));
      put(n + L, values(second));
      first = first * stepMultiplier + stepIncrement;
      second = second * stepMultiplier + stepIncrement;
    }
    state = first[0];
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
  DrawRow<2>(random, count, scale, offset, row);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MARKVIDD_WIDE_DRAWS 1
__attribute__((target("avx2"), flatten)) void DrawAvx2(RandomSource& random, std::size_t count,
                                                       double scale, double offset,
                                                       const LatticeRowDraws& row) {
  DrawRow<4>(random, count, scale, offset, row);
}
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void DrawAvx512(
    RandomSource& random, std::size_t count, double scale, double offset,
    const LatticeRowDraws& row) {
  DrawRow<8>(random, count, scale, offset, row);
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
