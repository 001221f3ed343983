// The coloring pass: slope shading of land, depth darkening of water, the
// pixels written row by row on all cores, and the progress texts of the
// second half.
#include "ColorPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Mix.h"
#include "Parallel.h"
#include "Rounding.h"

namespace {

// A slope of this size or more blends land fully to white or black.
constexpr double kFullShadeSlope = 16;
// Water reaches black when its weight |h| - 2 (ClickY - DrawH / 2) reaches this.
constexpr double kFullDarkWater = 255;
// A progress text follows every row whose index mod kStatusRows is kStatusRow.
constexpr int kStatusRows = 20;
constexpr int kStatusRow = 19;
// The rows colored between two waits for all threads: at least this many
// pixels, in whole groups of kStatusRows rows.
constexpr long long kSlabPixels = 1 << 19;

// i mod n for 0 <= i; the loops below only step one or two past the edge, so
// the division is needed only there.
inline int Wrap(int i, int n) { return i < n ? i : i % n; }

inline double Slope(const double* row0, const double* row1, const double* row2, int x,
                    int x1, int x2) {
  const double d1 = row0[x] - row1[x1];
  const double d2 = row0[x1] - row1[x2];
  const double d3 = row1[x] - row2[x1];
  return ((d3 + d2) / 2 + d1) / 2;
}

inline std::uint32_t InLayout(PixelLayout layout, PackedColor color) {
  return memory_drawing::ToLayout(layout, color);
}

}  // namespace

PassColors PassColorsOf(const Palette& palette, float ClickY, int rows) {
  const float DrawH = static_cast<float>(rows);
  // Both sides of the land test are taken at single precision; the click's
  // side is the same for every pixel.
  const double clickOffset = static_cast<double>(ClickY) - static_cast<double>(DrawH) / 2;
  return {palette, static_cast<float>(clickOffset), 2 * clickOffset};
}

PackedColor PixelColor(const PassColors& colors, double slope, double h) {
  // Ground rising toward the lower right goes toward white, the rest toward
  // black: the land looks lit from the upper left.
  const PackedColor shade = slope < 0 ? kWhite : kBlack;
  if (colors.landSide >= static_cast<float>(-h)) {
    return Mix(colors.palette.LandColor, shade, std::fabs(slope) / kFullShadeSlope);
  }
  return Mix(colors.palette.WaterColor, kBlack,
             (std::fabs(h) - colors.waterShift) / kFullDarkWater);
}

void ColorRowPlain(const Grid& Heights, int y, const PassColors& colors, double* slopeRow,
                   std::uint32_t* pixels, PixelLayout layout) {
  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  const double* row0 = Heights.Row(y);
  const double* row1 = Heights.Row(Wrap(y + 1, rows));
  const double* row2 = Heights.Row(Wrap(y + 2, rows));
  for (int x = 0; x < columns; ++x) {
    slopeRow[x] = Slope(row0, row1, row2, x, Wrap(x + 1, columns), Wrap(x + 2, columns));
    const PackedColor color = PixelColor(colors, slopeRow[x], row0[x]);
    if (pixels) pixels[x] = InLayout(layout, color);
  }
}

// Two pixels at a time where the compiler offers vector types: each lane
// does the scalar code's IEEE operations in the scalar code's order, so the
// pixels are the same bit for bit.
#if defined(__GNUC__) || defined(__clang__)
namespace {

typedef double Doubles __attribute__((vector_size(16)));
typedef long long Masks __attribute__((vector_size(16)));

inline Doubles Load(const double* p) {
  Doubles v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(double* p, Doubles v) { std::memcpy(p, &v, sizeof v); }
inline Doubles Both(double v) { return Doubles{v, v}; }
// a where mask is set, else b, bit for bit.
inline Doubles Select(Masks mask, Doubles a, Doubles b) {
  return (Doubles)(((Masks)a & mask) | ((Masks)b & ~mask));
}
inline Doubles Abs(Doubles v) { return (Doubles)((Masks)v & ~(Masks){INT64_MIN, INT64_MIN}); }

// The channels of a color as whole numbers: (C & mask) / unit in Mix.
struct Channels {
  Doubles red, green, blue;
};
inline Channels ChannelsOf(PackedColor color) {
  return {Both(color & 0xFF), Both((color & 0xFF00) >> 8), Both((color & 0xFF0000) >> 16)};
}

// Mix for two pixels: C1's channels base, C2's target, weight pp.
inline Masks MixLanes(const Channels& base, const Channels& target, Doubles pp) {
  Doubles p = pp;
  p = Select(p > 1, Both(1), p);
  p = Select(p < 0, Both(0), p);
  if (p[0] != p[0] || p[1] != p[1]) throw std::domain_error("Mix: the weight is not a number");
  const Doubles q = 1 - p;
  // round() by adding 1.5 * 2^52 (see RoundHalfEven): the sum's low bits are
  // then the rounded channel.
  constexpr double kShift = 6755399441055744.0;
  const Masks shift = (Masks)Both(kShift);
  const Masks r = (Masks)((base.red * q + target.red * p) + kShift) - shift;
  const Masks g = (Masks)((base.green * q + target.green * p) + kShift) - shift;
  const Masks b = (Masks)((base.blue * q + target.blue * p) + kShift) - shift;
  return r + 256 * g + 65536 * b;
}

}  // namespace

void ColorRow(const Grid& Heights, int y, const PassColors& colors, double* slopeRow,
              std::uint32_t* pixels, PixelLayout layout) {
  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  const double* row0 = Heights.Row(y);
  const double* row1 = Heights.Row(Wrap(y + 1, rows));
  const double* row2 = Heights.Row(Wrap(y + 2, rows));
  const Channels land = ChannelsOf(colors.palette.LandColor);
  const Channels water = ChannelsOf(colors.palette.WaterColor);
  const Channels black = ChannelsOf(kBlack);
  const Channels white = ChannelsOf(kWhite);
  const Doubles waterShift = Both(colors.waterShift);
  // The lanes need x + 3 inside the row; the last columns wrap and go plainly.
  int x = 0;
  for (; x + 4 <= columns; x += 2) {
    const Doubles d1 = Load(row0 + x) - Load(row1 + x + 1);
    const Doubles d2 = Load(row0 + x + 1) - Load(row1 + x + 2);
    const Doubles d3 = Load(row1 + x) - Load(row2 + x + 1);
    // Halving and dividing by 16 are exact scalings by powers of two, the
    // same as multiplying by 0.5 and 0.0625 bit for bit, and much cheaper.
    const Doubles slope = ((d3 + d2) * 0.5 + d1) * 0.5;
    Store(slopeRow + x, slope);
    const Doubles h = Load(row0 + x);
    const Masks rising = slope < 0;
    // The land test at single precision, lane by lane (converting a pair of
    // doubles to floats as a vector costs more here than two conversions).
    const Masks isLand = {-static_cast<long long>(colors.landSide >= static_cast<float>(-h[0])),
                          -static_cast<long long>(colors.landSide >= static_cast<float>(-h[1]))};
    const Channels base = {Select(isLand, land.red, water.red),
                           Select(isLand, land.green, water.green),
                           Select(isLand, land.blue, water.blue)};
    const Masks toWhite = isLand & rising;
    const Channels target = {Select(toWhite, white.red, black.red),
                             Select(toWhite, white.green, black.green),
                             Select(toWhite, white.blue, black.blue)};
    Doubles weight = Abs(slope) * (1 / kFullShadeSlope);
    if (!(isLand[0] && isLand[1])) {  // the division only where there is water
      weight = Select(isLand, weight, (Abs(h) - waterShift) / kFullDarkWater);
    }
    const Masks color = MixLanes(base, target, weight);
    if (pixels) {
      pixels[x] = InLayout(layout, static_cast<PackedColor>(color[0]));
      pixels[x + 1] = InLayout(layout, static_cast<PackedColor>(color[1]));
    }
  }
  for (; x < columns; ++x) {
    slopeRow[x] = Slope(row0, row1, row2, x, Wrap(x + 1, columns), Wrap(x + 2, columns));
    const PackedColor color = PixelColor(colors, slopeRow[x], row0[x]);
    if (pixels) pixels[x] = InLayout(layout, color);
  }
}
#else
void ColorRow(const Grid& Heights, int y, const PassColors& colors, double* slopeRow,
              std::uint32_t* pixels, PixelLayout layout) {
  ColorRowPlain(Heights, y, colors, slopeRow, pixels, layout);
}
#endif

namespace {

// The pass, with Slopes or (null) with a slope row per thread.
void Pass(const Grid& Heights, Grid* Slopes, float ClickY, RandomSource& Random, HDC BufferDC,
          const StatusSink& PutText) {
  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  const float DrawH = static_cast<float>(rows);
  const PassColors colors = PassColorsOf(DrawPalette(Random), ClickY, rows);

  // The pixels go straight into the bitmap, clipped to it as SetPixel clips.
  const PixelView view = PixelsOf(BufferDC);
  const int drawnRows = view.pixels ? std::min(rows, view.height) : 0;
  const bool wholeRows = view.width >= columns;
  std::vector<std::vector<double>> slopeRows(Slopes ? 0 : ParallelSlots());
  std::vector<std::vector<std::uint32_t>> pixelRows(wholeRows ? 0 : ParallelSlots());
  for (auto& row : slopeRows) row.resize(columns);
  for (auto& row : pixelRows) row.resize(columns);
  const auto colorRows = [&](int begin, int end) {
    const int slot = ParallelSlot();
    for (int y = begin; y < end; ++y) {
      double* slopeRow = Slopes ? Slopes->Row(y) : slopeRows[slot].data();
      std::uint32_t* pixels = nullptr;
      if (y < drawnRows) pixels = wholeRows ? view.RowAt(y) : pixelRows[slot].data();
      ColorRow(Heights, y, colors, slopeRow, pixels, view.layout);
      if (pixels && !wholeRows) std::copy_n(pixels, view.width, view.RowAt(y));
    }
  };

  const int groupsPerSlab =
      static_cast<int>(std::max<long long>(1, kSlabPixels / (kStatusRows * std::max(columns, 1))));
  const int slabRows = groupsPerSlab * kStatusRows;
  for (int slab = 0; slab < rows; slab += slabRows) {
    const int slabEnd = std::min(rows, slab + slabRows);
    ParallelBands(slab, slabEnd, std::max(1, 4096 / std::max(columns, 1)), colorRows);
    for (int y = slab; y < slabEnd; ++y) {
      if (y % kStatusRows == kStatusRow && PutText) {
        PutText(PercentText((static_cast<double>(y) + 1) / DrawH / 2 + 0.5));
      }
    }
  }
  CountDrawings(BufferDC,
                static_cast<std::uint64_t>(drawnRows) * std::min(columns, std::max(view.width, 0)));
}

}  // namespace

void ColorPass(const Grid& Heights, Grid& Slopes, float ClickY, RandomSource& Random,
               HDC BufferDC, const StatusSink& PutText) {
  if (Slopes.Columns() != Heights.Columns() || Slopes.Rows() != Heights.Rows()) {
    throw std::invalid_argument("ColorPass: Slopes must have the size of Heights");
  }
  Pass(Heights, &Slopes, ClickY, Random, BufferDC, PutText);
}

void ColorPass(const Grid& Heights, float ClickY, RandomSource& Random, HDC BufferDC,
               const StatusSink& PutText) {
  Pass(Heights, nullptr, ClickY, Random, BufferDC, PutText);
}
