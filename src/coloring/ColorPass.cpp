// The coloring pass: slope shading of land, depth darkening of water, one
// SetPixel per pixel, and the progress texts of the second half.
#include "ColorPass.h"

#include <cmath>
#include <stdexcept>

#include "Mix.h"
#include "Palette.h"
#include "Rounding.h"

namespace {

// A slope of this size or more blends land fully to white or black.
constexpr double kFullShadeSlope = 16;
// Water reaches black when its weight |h| - 2 (ClickY - DrawH / 2) reaches this.
constexpr double kFullDarkWater = 255;
// A progress text follows every row whose index mod kStatusRows is kStatusRow.
constexpr int kStatusRows = 20;
constexpr int kStatusRow = 19;

// i mod n for 0 <= i; the loops below only step one or two past the edge, so
// the division is needed only there.
inline int Wrap(int i, int n) { return i < n ? i : i % n; }

}  // namespace

void ColorPass(const Grid& Heights, Grid& Slopes, float ClickY, RandomSource& Random,
               HDC BufferDC, const StatusSink& PutText) {
  if (Slopes.Columns() != Heights.Columns() || Slopes.Rows() != Heights.Rows()) {
    throw std::invalid_argument("ColorPass: Slopes must have the size of Heights");
  }
  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  const float DrawH = static_cast<float>(rows);

  const Palette palette = DrawPalette(Random);

  // Both sides of the land test are taken at single precision; the click's
  // side is the same for every pixel.
  const double clickOffset = static_cast<double>(ClickY) - static_cast<double>(DrawH) / 2;
  const float landSide = static_cast<float>(clickOffset);
  const double waterShift = 2 * clickOffset;

  // The counters of the picture are whole numbers far below 2^53, so int
  // counters give exactly the indices that rounding the doubles would.
  for (int y = 0; y < rows; ++y) {
    const double* row0 = Heights.Row(y);
    const double* row1 = Heights.Row(Wrap(y + 1, rows));
    const double* row2 = Heights.Row(Wrap(y + 2, rows));
    double* slopeRow = Slopes.Row(y);
    for (int x = 0; x < columns; ++x) {
      const int x1 = Wrap(x + 1, columns);
      const int x2 = Wrap(x + 2, columns);
      const double d1 = row0[x] - row1[x1];
      const double d2 = row0[x1] - row1[x2];
      const double d3 = row1[x] - row2[x1];
      slopeRow[x] = ((d3 + d2) / 2 + d1) / 2;
      const double slope = slopeRow[x];
      // Ground rising toward the lower right goes toward white, the rest toward
      // black: the land looks lit from the upper left.
      const PackedColor shade = slope < 0 ? kWhite : kBlack;
      const double h = row0[x];
      PackedColor color;
      if (landSide >= static_cast<float>(-h)) {
        color = Mix(palette.LandColor, shade, std::fabs(slope) / kFullShadeSlope);
      } else {
        color = Mix(palette.WaterColor, kBlack, (std::fabs(h) - waterShift) / kFullDarkWater);
      }
      SetPixel(BufferDC, x, y, color);
    }
    if (y % kStatusRows == kStatusRow && PutText) {
      PutText(PercentText((static_cast<double>(y) + 1) / DrawH / 2 + 0.5));
    }
  }
}
