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

Normal NormalAt(const Grid& Heights, int x, int y, double relief) {
  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  const int left = x == 0 ? columns - 1 : x - 1;
  const int right = x + 1 == columns ? 0 : x + 1;
  const int up = y == 0 ? rows - 1 : y - 1;
  const int down = y + 1 == rows ? 0 : y + 1;
  // Relief 1 multiplies by one: the normals of the window's scale bit for bit.
  const double dx = (Finite(Heights.Row(y)[right]) - Finite(Heights.Row(y)[left])) / 2 /
                    kNormalMapUnitsPerPixel * relief;
  const double dy = (Finite(Heights.Row(down)[x]) - Finite(Heights.Row(up)[x])) / 2 /
                    kNormalMapUnitsPerPixel * relief;
  const double length = std::sqrt(dx * dx + dy * dy + 1);
  return {-dx / length, dy / length, 1 / length};
}

void NormalMapRow(const Grid& Heights, int y, unsigned char* rgb, double relief) {
  for (int x = 0; x < Heights.Columns(); ++x) {
    const Normal n = NormalAt(Heights, x, y, relief);
    rgb[3 * x] = Encode(n.x);
    rgb[3 * x + 1] = Encode(n.y);
    rgb[3 * x + 2] = Encode(n.z);
  }
}
