// The 16-bit outputs' mapping of heights, fixed or from the field.
#include "HeightMapping.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "CpuFeatures.h"
#include "Parallel.h"
#include "Rounding.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MARKVIDD_AVX2_SAMPLES 1
#endif

namespace {

constexpr double kGrayMax = 65535;

void PutSample(std::uint16_t value, bool bigEndian, unsigned char* bytes) {
  bytes[bigEndian ? 0 : 1] = static_cast<unsigned char>(value >> 8);
  bytes[bigEndian ? 1 : 0] = static_cast<unsigned char>(value & 0xFF);
}

#ifdef MARKVIDD_AVX2_SAMPLES
bool AnyNan(const double* cells, int columns) {
  bool nan = false;
  for (int x = 0; x < columns; ++x) nan |= std::isnan(cells[x]);
  return nan;
}

// Four cells at a time, each lane HeightmapValue's operations in its order:
// the same comparisons and replacements, then IEEE subtraction, division,
// multiplication and the rounding's two additions. Returns the first cell
// not done.
__attribute__((target("avx2"))) int SamplesAvx2(const double* cells, int columns,
                                                const HeightMapping& mapping, bool bigEndian,
                                                unsigned char* bytes) {
  const __m256d high = _mm256_set1_pd(mapping.High);
  const __m256d low = _mm256_set1_pd(mapping.Low);
  const __m256d span = _mm256_set1_pd(mapping.High - mapping.Low);
  const __m256d gray = _mm256_set1_pd(kGrayMax);
  const __m256d shift = _mm256_set1_pd(6755399441055744.0);  // as RoundHalfEven
  int x = 0;
  for (; x + 4 <= columns; x += 4) {
    __m256d h = _mm256_loadu_pd(cells + x);
    h = _mm256_blendv_pd(h, high, _mm256_cmp_pd(h, high, _CMP_GT_OQ));
    h = _mm256_blendv_pd(h, low, _mm256_cmp_pd(h, low, _CMP_LT_OQ));
    const __m256d v = _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(h, low), span), gray);
    alignas(16) std::int32_t values[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(values),
                    _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(v, shift), shift)));
    for (int i = 0; i < 4; ++i) {
      PutSample(static_cast<std::uint16_t>(values[i]), bigEndian, bytes + 2 * (x + i));
    }
  }
  return x;
}

#endif

}  // namespace

void FieldRange::AddRow(int y, const double* cells, int columns) {
  double low = cells[0];
  double high = cells[0];
  bool nan = false;
  for (int x = 0; x < columns; ++x) {
    nan |= std::isnan(cells[x]);
    low = std::min(low, cells[x]);
    high = std::max(high, cells[x]);
  }
  lows_[y] = nan ? NAN : low;
  highs_[y] = high;
}

HeightMapping FieldRange::Mapping() const {
  HeightMapping mapping;
  mapping.Low = lows_[0];
  mapping.High = highs_[0];
  for (std::size_t y = 0; y < lows_.size(); ++y) {
    if (std::isnan(lows_[y])) throw std::domain_error("height is not a number");
    mapping.Low = std::min(mapping.Low, lows_[y]);
    mapping.High = std::max(mapping.High, highs_[y]);
  }
  if (!(mapping.High > mapping.Low)) mapping.High = mapping.Low + 1;
  mapping.Normalized = true;
  return mapping;
}

HeightMapping FieldMapping(const Grid& Heights) {
  if (Heights.Empty()) throw std::invalid_argument("FieldMapping: no heights");
  FieldRange range(Heights.Rows());
  ParallelBands(0, Heights.Rows(), 16, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) range.AddRow(y, Heights.Row(y), Heights.Columns());
  });
  return range.Mapping();
}

std::uint16_t HeightmapValue(double height, const HeightMapping& mapping) {
  if (std::isnan(height)) throw std::domain_error("height is not a number");
  double h = height;
  if (h > mapping.High) h = mapping.High;
  if (h < mapping.Low) h = mapping.Low;
  return static_cast<std::uint16_t>(
      RoundHalfEven((h - mapping.Low) / (mapping.High - mapping.Low) * kGrayMax));
}

void HeightmapRowBytes(const double* cells, int columns, const HeightMapping& mapping,
                       bool bigEndian, unsigned char* bytes) {
  int x = 0;
#ifdef MARKVIDD_AVX2_SAMPLES
  // A row with a height that is not a number goes cell by cell, to throw.
  if (ProcessorHasAvx2() && !AnyNan(cells, columns)) {
    x = SamplesAvx2(cells, columns, mapping, bigEndian, bytes);
  }
#endif
  for (; x < columns; ++x) PutSample(HeightmapValue(cells[x], mapping), bigEndian, bytes + 2 * x);
}

double HeightOfSample(std::uint16_t sample, const HeightMapping& mapping) {
  return mapping.Low + sample / kGrayMax * (mapping.High - mapping.Low);
}
