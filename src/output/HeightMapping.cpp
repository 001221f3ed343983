// The 16-bit outputs' mapping of heights, fixed or from the field.
#include "HeightMapping.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "Parallel.h"
#include "Rounding.h"

namespace {

constexpr double kGrayMax = 65535;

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

double HeightOfSample(std::uint16_t sample, const HeightMapping& mapping) {
  return mapping.Low + sample / kGrayMax * (mapping.High - mapping.Low);
}
