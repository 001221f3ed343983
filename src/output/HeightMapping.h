// HeightMapping: which heights the 16-bit outputs (the heightmap PNG and
// R16) map onto 0 and 65535. By default the fixed -1020 ... 1020 that eight
// octaves can reach, so files of different landscapes compare; normalised,
// the field's own lowest and highest heights, so it uses the whole range.
#pragma once

#include <cstdint>
#include <vector>

#include "Grid.h"
#include "HeightmapValue.h"

// Low maps onto 0, High onto 65535, linearly; a sample v stands for the
// height Low + v / 65535 x (High - Low), within half a step of
// (High - Low) / 65535 of the height it was made from.
struct HeightMapping {
  double Low = kHeightmapLow;
  double High = kHeightmapHigh;
  bool Normalized = false;  // made from the field by FieldMapping
};

// The lowest and highest height of Heights (which must not be empty), found
// on all cores. A field of one height maps that height onto 0, with a span
// of 1 above it. Throws std::domain_error for a cell that is not a number.
HeightMapping FieldMapping(const Grid& Heights);

// A field's lowest and highest heights gathered row by row, each row once,
// in any order and from any thread (rows apart), and the mapping they give.
// Min and max are exact, so the mapping does not depend on the order.
class FieldRange {
 public:
  explicit FieldRange(int rows) : lows_(rows), highs_(rows) {}
  // Row y's heights, `columns` of them.
  void AddRow(int y, const double* cells, int columns);
  // As FieldMapping says. Throws std::domain_error for a row that held a
  // height that is not a number.
  HeightMapping Mapping() const;

 private:
  std::vector<double> lows_;  // NaN for a row holding a height that is not a number
  std::vector<double> highs_;
};

// round((height - Low) / (High - Low) x 65535), ties to even, heights outside
// Low ... High clamped. With the default mapping, HeightmapValue(height) bit
// for bit: the same operations on the same numbers.
// Throws std::domain_error for a height that is not a number.
std::uint16_t HeightmapValue(double height, const HeightMapping& mapping);

// The height a sample stands for under the mapping.
// HeightmapValue of each of a row's cells as two bytes a cell, most
// significant first (the PNG's samples) or last (R16), several cells at a
// time where the machine can; a cell that is not a number throws as
// HeightmapValue does.
void HeightmapRowBytes(const double* cells, int columns, const HeightMapping& mapping,
                       bool bigEndian, unsigned char* bytes);

double HeightOfSample(std::uint16_t sample, const HeightMapping& mapping);
