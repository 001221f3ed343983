// What the processor offers beyond the baseline, for the code paths cloned
// for it (the same operations in every lane, so the same bits either way).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
// Whether this processor runs AVX2 code; asked once.
inline bool ProcessorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif
