// Compiled by CompilerNotesTest.sh with the build's options: a helper that
// takes a 32-byte vector by value, as the fast fill's helpers do.
#include <cstring>

typedef double Quad __attribute__((vector_size(4 * sizeof(double))));

static inline __attribute__((always_inline)) void StoreQuad(double* p, Quad v) {
  std::memcpy(p, &v, sizeof v);
}

void StoreTwice(double* p, const double* q) {
  Quad v;
  std::memcpy(&v, q, sizeof v);
  StoreQuad(p, v + v);
}
