// The normal map of a height field: tangent-space normals in the OpenGL
// convention (x to the right, y up toward the top row, z out of the
// surface). The slopes are central differences whose neighbours wrap around
// the edges as the landscape does, so the map tiles with it.
#pragma once

#include "Grid.h"

// Height units that count as one pixel across at relief 1. The landscapes
// are steep: at one unit a pixel most normals would lie nearly flat. At 16,
// the slope at which the picture's shading is full (16 units a pixel) tilts a
// normal by 45 degrees. At relief K a pixel stands for 16 / K height units,
// so the normals follow the shading's relief.
constexpr double kNormalMapUnitsPerPixel = 16;

struct Normal {
  double x;
  double y;
  double z;
};

// The unit normal at (x, y), 0 <= x < columns, 0 <= y < rows: (-dx, dy, 1)
// normalised, where dx = (h(x + 1, y) - h(x - 1, y)) / 2 / kNormalMapUnitsPerPixel
// x relief and dy = (h(x, y + 1) - h(x, y - 1)) / 2 / kNormalMapUnitsPerPixel
// x relief with rows counted downward. Throws std::domain_error for a height
// that is not finite.
Normal NormalAt(const Grid& Heights, int x, int y, double relief = 1);

// Row y of the normal map as 8-bit RGB: each component c as
// round((c + 1) / 2 * 255), ties to even.
void NormalMapRow(const Grid& Heights, int y, unsigned char* rgb, double relief = 1);

// The same from the rows above and below (wrapped by the caller), for
// callers that hold only some rows of the field.
void NormalMapRowOf(const double* up, const double* row, const double* down, int columns,
                    unsigned char* rgb, double relief = 1);
