// What the processor offers beyond the baseline, for the code paths cloned
// for it (the same operations in every lane, so the same bits either way).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
// Whether this processor runs AVX2 code; asked once.
inline bool ProcessorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
// Whether this processor runs AVX-512 code of the kinds the clones use
// (foundation, vector lengths, doublewords and bytes); asked once.
inline bool ProcessorHasAvx512() {
  static const bool has =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
  return has;
}
#endif
