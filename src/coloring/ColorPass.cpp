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

PassColors PassColorsOf(const Palette& palette, float ClickY, int rows, double relief) {
  const float DrawH = static_cast<float>(rows);
  // Both sides of the land test are taken at single precision; the click's
  // side is the same for every pixel.
  const double clickOffset = static_cast<double>(ClickY) - static_cast<double>(DrawH) / 2;
  // Dividing by 16 is exact, so at relief 1 |slope| x shadeScale is
  // |slope| / 16 bit for bit, and at any relief |slope| x relief / 16.
  return {palette, static_cast<float>(clickOffset), 2 * clickOffset, relief / kFullShadeSlope};
}

PackedColor PixelColor(const PassColors& colors, double slope, double h) {
  // Ground rising toward the lower right goes toward white, the rest toward
  // black: the land looks lit from the upper left.
  const PackedColor shade = slope < 0 ? kWhite : kBlack;
  if (colors.landSide >= static_cast<float>(-h)) {
    return Mix(colors.palette.LandColor, shade, std::fabs(slope) * colors.shadeScale);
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

typedef std::uint32_t Words __attribute__((vector_size(8)));

// The channels of a color as whole numbers: (C & mask) / unit in Mix.
struct Channels {
  Doubles red, green, blue;
};
inline Channels ChannelsOf(PackedColor color) {
  return {Both(color & 0xFF), Both((color & 0xFF00) >> 8), Both((color & 0xFF0000) >> 16)};
}

// The weight clamped as Mix clamps it; a weight that is not a number is an
// error, as in Mix.
inline void CheckWeight(Doubles p) {
  if (p[0] != p[0] || p[1] != p[1]) throw std::domain_error("Mix: the weight is not a number");
}
inline Doubles Clamped(Doubles p) {
  p = Select(p > 1, Both(1), p);
  p = Select(p < 0, Both(0), p);
  CheckWeight(p);
  return p;
}

// The target's part target * p of Mix where the target is white (every
// channel 255) in the lanes of toWhite and black (0) in the others: the same
// product for all three channels.
inline Doubles TowardWhite(Masks toWhite, Doubles p) {
  return (Doubles)((Masks)Both(255) & toWhite) * p;
}

// round() by adding 1.5 * 2^52 (see RoundHalfEven): the sum's low 32 bits
// are then the rounded channel, and the three pack into a pixel there.
constexpr double kShift = 6755399441055744.0;
inline Words Packed(Doubles r, Doubles g, Doubles b) {
  // Unsigned, so that the constant high bits may shift and carry out freely.
  typedef unsigned long long Bits __attribute__((vector_size(16)));
  return __builtin_convertvector(
      (Bits)(r + kShift) + ((Bits)(g + kShift) << 8) + ((Bits)(b + kShift) << 16), Words);
}
// Mix of two pixels from the base's channels, q = 1 - p and the target's part.
inline Words Blend(const Channels& base, Doubles q, Doubles targetPart) {
  return Packed(base.red * q + targetPart, base.green * q + targetPart,
                base.blue * q + targetPart);
}
// Mix toward black: the target's part is +0 and base * q at least +0, so the
// sum is base * q itself.
inline Words Darken(const Channels& base, Doubles q) {
  return Packed(base.red * q, base.green * q, base.blue * q);
}

// The land test landSide >= float(-h) as one comparison of doubles. Rounding
// to float is monotonic, so the heights whose -h rounds to at most landSide
// are those with -h below the midpoint between landSide and the next float up
// (the rounding boundary), and the midpoint itself if it rounds down to
// landSide. The midpoint of two adjacent floats is exact in double; past the
// largest float the boundary is the one to 2^128, below the lowest the one
// from -2^128.
struct LandTest {
  double limit;    // land where -h < limit ...
  bool inclusive;  // ... or -h == limit
};
inline LandTest LandTestOf(float landSide) {
  if (std::isnan(landSide)) return {-INFINITY, false};
  if (landSide == INFINITY) return {INFINITY, true};
  const float up = std::nextafter(landSide, INFINITY);
  const double low = landSide == -INFINITY ? -0x1p128 : static_cast<double>(landSide);
  const double high = up == INFINITY ? 0x1p128 : static_cast<double>(up);
  const double limit = (low + high) / 2;
  return {limit, static_cast<float>(limit) <= landSide};
}

}  // namespace

void ColorRow(const Grid& Heights, int y, const PassColors& colors, double* slopeRow,
              std::uint32_t* pixels, PixelLayout layout) {
  const int rows = Heights.Rows();
  ColorRowOf(Heights.Row(y), Heights.Row(Wrap(y + 1, rows)), Heights.Row(Wrap(y + 2, rows)),
             Heights.Columns(), colors, slopeRow, pixels, layout);
}

void ColorRowOf(const double* row0, const double* row1, const double* row2, int columns,
                const PassColors& colors, double* slopeRow, std::uint32_t* pixels,
                PixelLayout layout) {
  // In the swapped layout red and blue trade places, channels and all.
  const Channels land = ChannelsOf(InLayout(layout, colors.palette.LandColor));
  const Channels water = ChannelsOf(InLayout(layout, colors.palette.WaterColor));
  // Black and white have equal channels, so the target's part target * p is
  // one product for all three.
  static_assert(kBlack == 0x000000 && kWhite == 0xFFFFFF);
  const Doubles waterShift = Both(colors.waterShift);
  const Doubles shadeScale = Both(colors.shadeScale);
  const LandTest landTest = LandTestOf(colors.landSide);
  const Doubles landLimit = Both(landTest.limit);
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
    const Doubles minusH = -h;
    const Masks isLand =
        landTest.inclusive ? (minusH <= landLimit) : (minusH < landLimit);
    // Most pairs lie wholly on land or wholly in water: the division only
    // where there is water, the colors chosen lane by lane only on the coast.
    Words color;
    if (isLand[0] & isLand[1]) {
      // |slope| x relief / 16 is at least +0: only the upper clamp can act.
      Doubles p = Abs(slope) * shadeScale;
      p = Select(p > 1, Both(1), p);
      CheckWeight(p);
      color = Blend(land, 1 - p, TowardWhite(slope < 0, p));
    } else {
      const Doubles darkening = (Abs(h) - waterShift) / kFullDarkWater;
      if (isLand[0] | isLand[1]) {
        const Doubles p =
            Clamped(Select(isLand, Abs(slope) * shadeScale, darkening));
        const Channels coast = {Select(isLand, land.red, water.red),
                                Select(isLand, land.green, water.green),
                                Select(isLand, land.blue, water.blue)};
        color = Blend(coast, 1 - p, TowardWhite(isLand & (slope < 0), p));
      } else {
        color = Darken(water, 1 - Clamped(darkening));
      }
    }
    if (pixels) std::memcpy(pixels + x, &color, sizeof color);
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

void ColorRowOf(const double* row0, const double* row1, const double* row2, int columns,
                const PassColors& colors, double* slopeRow, std::uint32_t* pixels,
                PixelLayout layout) {
  for (int x = 0; x < columns; ++x) {
    slopeRow[x] = Slope(row0, row1, row2, x, Wrap(x + 1, columns), Wrap(x + 2, columns));
    const PackedColor color = PixelColor(colors, slopeRow[x], row0[x]);
    if (pixels) pixels[x] = InLayout(layout, color);
  }
}
#endif

namespace {

// The pass, with Slopes or (null) with a slope row per thread.
void Pass(const Grid& Heights, Grid* Slopes, const PassColors& colors, HDC BufferDC,
          const StatusSink& PutText) {
  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  const float DrawH = static_cast<float>(rows);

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
  Pass(Heights, &Slopes, PassColorsOf(DrawPalette(Random), ClickY, Heights.Rows()), BufferDC,
       PutText);
}

void ColorPass(const Grid& Heights, float ClickY, RandomSource& Random, HDC BufferDC,
               const StatusSink& PutText) {
  Pass(Heights, nullptr, PassColorsOf(DrawPalette(Random), ClickY, Heights.Rows()), BufferDC,
       PutText);
}

void ColorPass(const Grid& Heights, float ClickY, const Palette& palette, double relief,
               HDC BufferDC, const StatusSink& PutText) {
  Pass(Heights, nullptr, PassColorsOf(palette, ClickY, Heights.Rows(), relief), BufferDC,
       PutText);
}
