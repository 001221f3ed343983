// Normals of the wrapped height field, for the normal-map PNG.
#include "NormalMap.h"

#include <cmath>
#include <stdexcept>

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

void NormalMapRowOf(const double* up, const double* row, const double* down, int columns,
                    unsigned char* rgb, double relief) {
  for (int x = 0; x < columns; ++x) {
    const int left = x == 0 ? columns - 1 : x - 1;
    const int right = x + 1 == columns ? 0 : x + 1;
    const Normal n = NormalOf(row[left], row[right], up[x], down[x], relief);
    rgb[3 * x] = Encode(n.x);
    rgb[3 * x + 1] = Encode(n.y);
    rgb[3 * x + 2] = Encode(n.z);
  }
}
