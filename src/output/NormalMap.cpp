// Normals of the wrapped height field, for the normal-map PNG.
#include "NormalMap.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MARKVIDD_AVX2_NORMALS 1
#endif

#include "CpuFeatures.h"
#include "Rounding.h"

namespace {

constexpr double kChannelMax = 255;

double Finite(double height) {
  if (!std::isfinite(height)) throw std::domain_error("height is not finite");
  return height;
}

unsigned char Encode(double component) {
  return static_cast<unsigned char>(RoundHalfEven((component + 1) / 2 * kChannelMax));
}

}  // namespace

namespace {

// The normal at a column from its neighbours' heights.
Normal NormalOf(double left, double right, double up, double down, double relief) {
  // Relief 1 multiplies by one: the normals of the window's scale bit for bit.
  const double dx = (Finite(right) - Finite(left)) / 2 / kNormalMapUnitsPerPixel * relief;
  const double dy = (Finite(down) - Finite(up)) / 2 / kNormalMapUnitsPerPixel * relief;
  const double length = std::sqrt(dx * dx + dy * dy + 1);
  return {-dx / length, dy / length, 1 / length};
}

}  // namespace

Normal NormalAt(const Grid& Heights, int x, int y, double relief) {
  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  const int left = x == 0 ? columns - 1 : x - 1;
  const int right = x + 1 == columns ? 0 : x + 1;
  const int up = y == 0 ? rows - 1 : y - 1;
  const int down = y + 1 == rows ? 0 : y + 1;
  return NormalOf(Heights.Row(y)[left], Heights.Row(y)[right], Heights.Row(up)[x],
                  Heights.Row(down)[x], relief);
}

void NormalMapRow(const Grid& Heights, int y, unsigned char* rgb, double relief) {
  const int rows = Heights.Rows();
  NormalMapRowOf(Heights.Row(y == 0 ? rows - 1 : y - 1), Heights.Row(y),
                 Heights.Row(y + 1 == rows ? 0 : y + 1), Heights.Columns(), rgb, relief);
}

namespace {

// The columns that need no wrap, x = 1 ... columns - 2, in any order: each
// column alone, as NormalOf takes it.
void NormalRunPlain(const double* up, const double* row, const double* down, int from, int to,
                    unsigned char* rgb, double relief) {
  for (int x = from; x < to; ++x) {
    const Normal n = NormalOf(row[x - 1], row[x + 1], up[x], down[x], relief);
    rgb[3 * x] = Encode(n.x);
    rgb[3 * x + 1] = Encode(n.y);
    rgb[3 * x + 2] = Encode(n.z);
  }
}

#ifdef MARKVIDD_AVX2_NORMALS
// Whether every height of the three rows is finite: then no column throws,
// and the columns may go four at a time.
bool AllFinite(const double* up, const double* row, const double* down, int columns) {
  bool finite = true;
  for (int x = 0; x < columns; ++x) {
    finite &= std::isfinite(up[x]) && std::isfinite(row[x]) && std::isfinite(down[x]);
  }
  return finite;
}

// Encode's channel value of four components.
__attribute__((target("avx2"))) __m128i EncodeAvx2(__m256d c) {
  const __m256d one = _mm256_set1_pd(1);
  const __m256d two = _mm256_set1_pd(2);
  const __m256d channel = _mm256_set1_pd(kChannelMax);
  const __m256d shift = _mm256_set1_pd(6755399441055744.0);  // as RoundHalfEven
  const __m256d v = _mm256_mul_pd(_mm256_div_pd(_mm256_add_pd(c, one), two), channel);
  return _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(v, shift), shift));
}

// Four columns at a time, each lane the same operations as NormalOf and
// Encode in the same order: IEEE addition, multiplication, division and
// square root round each lane exactly as the scalar instructions do, and
// no step is fused.
__attribute__((target("avx2"))) int NormalRunAvx2(const double* up, const double* row,
                                                  const double* down, int from, int to,
                                                  unsigned char* rgb, double relief) {
  const __m256d two = _mm256_set1_pd(2);
  const __m256d units = _mm256_set1_pd(kNormalMapUnitsPerPixel);
  const __m256d scale = _mm256_set1_pd(relief);
  const __m256d one = _mm256_set1_pd(1);
  const __m256d sign = _mm256_set1_pd(-0.0);
  int x = from;
  for (; x + 4 <= to; x += 4) {
    const __m256d left = _mm256_loadu_pd(row + x - 1);
    const __m256d right = _mm256_loadu_pd(row + x + 1);
    const __m256d above = _mm256_loadu_pd(up + x);
    const __m256d below = _mm256_loadu_pd(down + x);
    const __m256d dx =
        _mm256_mul_pd(_mm256_div_pd(_mm256_div_pd(_mm256_sub_pd(right, left), two), units), scale);
    const __m256d dy =
        _mm256_mul_pd(_mm256_div_pd(_mm256_div_pd(_mm256_sub_pd(below, above), two), units), scale);
    const __m256d length = _mm256_sqrt_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), one));
    alignas(16) std::int32_t r[4], g[4], b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(r),
                    EncodeAvx2(_mm256_div_pd(_mm256_xor_pd(dx, sign), length)));
    _mm_store_si128(reinterpret_cast<__m128i*>(g), EncodeAvx2(_mm256_div_pd(dy, length)));
    _mm_store_si128(reinterpret_cast<__m128i*>(b), EncodeAvx2(_mm256_div_pd(one, length)));
    for (int i = 0; i < 4; ++i) {
      rgb[3 * (x + i)] = static_cast<unsigned char>(r[i]);
      rgb[3 * (x + i) + 1] = static_cast<unsigned char>(g[i]);
      rgb[3 * (x + i) + 2] = static_cast<unsigned char>(b[i]);
    }
  }
  return x;
}

#endif

}  // namespace

void NormalMapRowOf(const double* up, const double* row, const double* down, int columns,
                    unsigned char* rgb, double relief) {
  const auto wrapped = [&](int x) {
    const int left = x == 0 ? columns - 1 : x - 1;
    const int right = x + 1 == columns ? 0 : x + 1;
    const Normal n = NormalOf(row[left], row[right], up[x], down[x], relief);
    rgb[3 * x] = Encode(n.x);
    rgb[3 * x + 1] = Encode(n.y);
    rgb[3 * x + 2] = Encode(n.z);
  };
  wrapped(0);
  if (columns == 1) return;
  int x = 1;
#ifdef MARKVIDD_AVX2_NORMALS
  if (ProcessorHasAvx2() && AllFinite(up, row, down, columns)) {
    x = NormalRunAvx2(up, row, down, 1, columns - 1, rgb, relief);
  }
#endif
  NormalRunPlain(up, row, down, x, columns - 1, rgb, relief);
  wrapped(columns - 1);
}
