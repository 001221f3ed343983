// RandomSource: the program's uniform random numbers in [0, 1).
//
// The generator is pcg32 (pcg-cpp) with its default stream, seeded with the
// 32-bit IEEE-754 pattern of the single-precision time of day in seconds
// since midnight. A draw is (next >> 8) * 2^-24, a float that is exactly
// representable. The same seed gives the same sequence on every compiler and
// platform, so the same seed gives the same landscape everywhere.
#pragma once

#include <cstdint>

#include <pcg_random.hpp>

class RandomSource {
 public:
  RandomSource() { Reseed(0.0f); }

  void Reseed(float secondsSinceMidnight);

  float Next() {
    ++draws_;
    return static_cast<float>(rng_() >> 8) * 0x1p-24f;
  }

  // A draw that Draws() does not count, for a loop that counts its draws
  // itself and adds them with Counted(): as the integer it is 2^24 times,
  // (next >> 8), below 2^24.
  std::uint32_t NextBitsUncounted() { return static_cast<std::uint32_t>(rng_() >> 8); }
  void Counted(std::uint64_t count) { draws_ += count; }

  // Moves on as `count` draws would, without making them.
  void Skip(std::uint64_t count) {
    rng_.advance(count);
    draws_ += count;
  }

  // Draws taken since the last reseed.
  std::uint64_t Draws() const { return draws_; }

  // The engine itself, for code that makes many draws at once in lanes of
  // its own (LatticeDraws.h): a draw is Output(state), and the state then
  // becomes state * kMultiplier + Increment(). SetEngineState moves the
  // source to a state so reached, without counting draws.
  static constexpr std::uint64_t kMultiplier =
      pcg_detail::default_multiplier<std::uint64_t>::multiplier();
  std::uint64_t EngineState() const { return rng_.State(); }
  std::uint64_t Increment() const { return rng_.Increment(); }
  void SetEngineState(std::uint64_t state) { rng_.SetState(state); }
  // pcg32's output of a state (xorshift high, random rotation).
  static std::uint32_t Output(std::uint64_t state) {
    return pcg_detail::xsh_rr_mixin<std::uint32_t, std::uint64_t>::output(state);
  }

 private:
  // pcg32 with its state in reach.
  class Engine : public pcg32 {
   public:
    using pcg32::pcg32;
    std::uint64_t State() const { return state_; }
    std::uint64_t Increment() const { return increment(); }
    void SetState(std::uint64_t state) { state_ = state; }
  };
  Engine rng_;
  std::uint64_t draws_ = 0;
};
