// The fly view's frame: the plain loop per column, and the same loop turned
// inside out (every column at each step) over the prepared landscape.
#include "FlyView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Angles.h"
#include "ColorPass.h"

namespace {

// The steps grow by this part of their distance once it exceeds one pixel.
constexpr double kStepGrowth = 1.0 / 80;
constexpr double kNearest = 1;
// Full brightness is 256: a colour's channels are multiplied by the fade and
// shifted down by 8 bits.
constexpr int kFadeShift = 8;
constexpr std::uint32_t kFullFade = 1u << kFadeShift;

struct Steps {
  std::vector<float> distances;
  std::vector<std::uint32_t> fades;
};

const Steps& StepTable() {
  static const Steps steps = [] {
    Steps table;
    for (double z = kNearest; z < kFarthest; z += std::max(1.0, z * kStepGrowth)) {
      const float distance = static_cast<float>(z);
      double fade = (kFarthest - distance) / (kFarthest - kFadeFrom);
      fade = std::clamp(fade, 0.0, 1.0);
      table.distances.push_back(distance);
      table.fades.push_back(static_cast<std::uint32_t>(std::floor(fade * kFullFade + 0.5)));
    }
    return table;
  }();
  return steps;
}

// The largest reach of a ray along either axis: its direction has a part of
// at most 1 along the heading and kHalfViewTangent across it.
constexpr double kReach = (1 + kHalfViewTangent) * kFarthest + 2;

// A multiple of the side larger than any ray's reach: positions shifted by
// it are positive all along every ray, so their whole part is a floor.
int WrapShift(int side) { return side * (static_cast<int>(kReach / side) + 1); }

inline std::uint32_t Faded(std::uint32_t color, std::uint32_t fade) {
  const std::uint32_t outer = ((color & 0xFF00FFu) * fade >> kFadeShift) & 0xFF00FFu;
  const std::uint32_t middle = ((color & 0x00FF00u) * fade >> kFadeShift) & 0x00FF00u;
  return outer | middle;
}

// What a frame needs besides the landscape, the same for the plain and the
// fast loop: the camera's place shifted by the wrap, its altitude, the
// screen row of the horizon, each column's direction and each step's scale
// from height units to screen rows.
struct Frame {
  float u = 0;
  float v = 0;
  float altitude = 0;
  float horizon = 0;
};

Frame FrameOf(const CameraPose& pose, int width, int height, int columns, int rows, float* dirX,
              float* dirY, float* scales) {
  const double focal = width / 2.0 / kHalfViewTangent;
  const SinCos heading = SinCosDegrees(pose.Heading);
  // Heading 0 looks toward row 0: forward is (sin, -cos), right (cos, sin).
  for (int i = 0; i < width; ++i) {
    const double across = (i + 0.5 - width / 2.0) / focal;
    dirX[i] = static_cast<float>(heading.Sin + heading.Cos * across);
    dirY[i] = static_cast<float>(-heading.Cos + heading.Sin * across);
  }
  const std::vector<float>& distances = StepTable().distances;
  for (std::size_t s = 0; s < distances.size(); ++s) {
    scales[s] = static_cast<float>(kPixelsPerHeightUnit * focal / distances[s]);
  }
  const SinCos pitch = SinCosDegrees(pose.Pitch);
  double x = std::fmod(static_cast<double>(pose.X), columns);
  if (x < 0) x += columns;
  double y = std::fmod(static_cast<double>(pose.Y), rows);
  if (y < 0) y += rows;
  Frame frame;
  frame.u = static_cast<float>(x + WrapShift(columns));
  frame.v = static_cast<float>(y + WrapShift(rows));
  frame.altitude = pose.Altitude;
  frame.horizon = static_cast<float>(height / 2.0 + focal * pitch.Sin / pitch.Cos);
  return frame;
}

// The screen row of a surface at a step: rows from it down are ground.
inline float RowOf(const Frame& frame, float surface, float scale) {
  return frame.horizon + (frame.altitude - surface) * scale;
}

// The first row painted for ground at screen row y; only called when the
// ground shows, that is y <= bottom - 1.
inline int TopOf(float y) { return y > 0 ? static_cast<int>(std::ceil(y)) : 0; }

void Blacken(const PixelView& out) {
  for (int r = 0; r < out.height; ++r) {
    std::memset(out.RowAt(r), 0, static_cast<std::size_t>(out.width) * sizeof(std::uint32_t));
  }
}

// One step of every ray over the prepared landscape.
struct Rays {
  Frame frame;
  const float* surfaces;
  const std::uint32_t* colors;
  const int* columnOf;
  const int* rowStartOf;
  const float* dirX;
  const float* dirY;
  int* bottoms;
  std::uint32_t* pixels;
  std::ptrdiff_t pitch;

  // Column i's sample at distance z, as the plain loop takes it.
  inline void Sample(int i, float z, float scale, std::uint32_t fade) {
    const int bottom = bottoms[i];
    const int cx = static_cast<int>(frame.u + dirX[i] * z);
    const int cy = static_cast<int>(frame.v + dirY[i] * z);
    const int cell = rowStartOf[cy] + columnOf[cx];
    const float y = RowOf(frame, surfaces[cell], scale);
    if (!(y <= static_cast<float>(bottom - 1))) return;
    Paint(i, TopOf(y), bottom, Faded(colors[cell], fade));
  }
  inline void Paint(int i, int top, int bottom, std::uint32_t color) {
    std::uint32_t* p = pixels + top * pitch + i;
    for (int r = top; r < bottom; ++r, p += pitch) *p = color;
    bottoms[i] = top;
  }

  void Step(float z, float scale, std::uint32_t fade, int width);
};

#if defined(__GNUC__) || defined(__clang__)
// Four columns at a time: each lane does the scalar sample's float
// operations in the same order, so the rows are the same bit for bit; a
// group none of whose samples shows costs no branch per column.
typedef float Floats __attribute__((vector_size(16)));
typedef int Ints __attribute__((vector_size(16)));
constexpr int kLanes = 4;

inline Floats Load(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline Ints Load(const int* p) {
  Ints v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Rays::Step(float z, float scale, std::uint32_t fade, int width) {
  const Floats zs = {z, z, z, z};
  const Floats us = {frame.u, frame.u, frame.u, frame.u};
  const Floats vs = {frame.v, frame.v, frame.v, frame.v};
  const Floats horizons = {frame.horizon, frame.horizon, frame.horizon, frame.horizon};
  const Floats altitudes = {frame.altitude, frame.altitude, frame.altitude, frame.altitude};
  const Floats scales = {scale, scale, scale, scale};
  int i = 0;
  for (; i + kLanes <= width; i += kLanes) {
    const Ints cx = __builtin_convertvector(us + Load(dirX + i) * zs, Ints);
    const Ints cy = __builtin_convertvector(vs + Load(dirY + i) * zs, Ints);
    Ints cells;
    Floats found;
    for (int l = 0; l < kLanes; ++l) {
      cells[l] = rowStartOf[cy[l]] + columnOf[cx[l]];
      found[l] = surfaces[cells[l]];
    }
    const Floats y = horizons + (altitudes - found) * scales;
    const Ints bottom = Load(bottoms + i);
    const Ints shows = y <= __builtin_convertvector(bottom - 1, Floats);
    if (!(shows[0] | shows[1] | shows[2] | shows[3])) continue;
    for (int l = 0; l < kLanes; ++l) {
      if (shows[l]) Paint(i + l, TopOf(y[l]), bottom[l], Faded(colors[cells[l]], fade));
    }
  }
  for (; i < width; ++i) Sample(i, z, scale, fade);
}
#else
void Rays::Step(float z, float scale, std::uint32_t fade, int width) {
  for (int i = 0; i < width; ++i) Sample(i, z, scale, fade);
}
#endif

}  // namespace

const std::vector<float>& FlyStepDistances() { return StepTable().distances; }

SurfaceRule SurfaceRuleOf(float ClickY, int rows) {
  const PassColors colors = PassColorsOf(Palette{}, ClickY, rows);
  const float DrawH = static_cast<float>(rows);
  return {colors.landSide,
          static_cast<float>(static_cast<double>(DrawH) / 2 - static_cast<double>(ClickY))};
}

void DrawFlyFramePlain(const Grid& Heights, float ClickY, const PixelView& picture,
                       const CameraPose& pose, const PixelView& out) {
  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  if (picture.width != columns || picture.height != rows || picture.layout != out.layout) {
    throw std::invalid_argument("the fly view needs the picture of its heights in its layout");
  }
  const SurfaceRule surfaceOf = SurfaceRuleOf(ClickY, rows);
  const Steps& steps = StepTable();
  std::vector<float> dirX(out.width), dirY(out.width), scales(steps.distances.size());
  const Frame frame =
      FrameOf(pose, out.width, out.height, columns, rows, dirX.data(), dirY.data(), scales.data());

  Blacken(out);
  for (int i = 0; i < out.width; ++i) {
    int bottom = out.height;  // rows from here down are painted
    for (std::size_t s = 0; s < steps.distances.size() && bottom > 0; ++s) {
      const float z = steps.distances[s];
      const int cx = static_cast<int>(frame.u + dirX[i] * z) % columns;
      const int cy = static_cast<int>(frame.v + dirY[i] * z) % rows;
      const float y = RowOf(frame, surfaceOf(Heights(cx, cy)), scales[s]);
      if (!(y <= static_cast<float>(bottom - 1))) continue;
      const int top = TopOf(y);
      const std::uint32_t color = Faded(picture.RowAt(cy)[cx], steps.fades[s]);
      for (int r = top; r < bottom; ++r) out.RowAt(r)[i] = color;
      bottom = top;
    }
  }
}

void FlyView::SetLandscape(const Grid& Heights, float ClickY, const PixelView& picture) {
  const int columns = Heights.Columns();
  const int rows = Heights.Rows();
  if (picture.width != columns || picture.height != rows || columns <= 0 || rows <= 0) {
    throw std::invalid_argument("the fly view needs the picture of its heights");
  }
  const SurfaceRule surfaceOf = SurfaceRuleOf(ClickY, rows);
  columns_ = columns;
  rows_ = rows;
  layout_ = picture.layout;
  surfaces_.resize(static_cast<std::size_t>(columns) * rows);
  colors_.resize(surfaces_.size());
  highest_ = -INFINITY;
  for (int y = 0; y < rows; ++y) {
    const double* heights = Heights.Row(y);
    const std::uint32_t* colors = picture.RowAt(y);
    const std::size_t start = static_cast<std::size_t>(y) * columns;
    for (int x = 0; x < columns; ++x) {
      surfaces_[start + x] = surfaceOf(heights[x]);
      colors_[start + x] = colors[x];
      highest_ = std::max(highest_, surfaces_[start + x]);
    }
  }
  columnOf_.resize(static_cast<std::size_t>(columns) + 2 * WrapShift(columns) + 2);
  for (std::size_t i = 0; i < columnOf_.size(); ++i) columnOf_[i] = static_cast<int>(i % columns);
  rowStartOf_.resize(static_cast<std::size_t>(rows) + 2 * WrapShift(rows) + 2);
  for (std::size_t i = 0; i < rowStartOf_.size(); ++i) {
    rowStartOf_[i] = static_cast<int>(i % rows) * columns;
  }
}

void FlyView::Clear() {
  surfaces_ = {};
  colors_ = {};
  columns_ = rows_ = 0;
}

float FlyView::SurfaceAt(double x, double y) const {
  if (surfaces_.empty()) return 0;
  double cx = std::floor(std::fmod(x, columns_));
  if (cx < 0) cx += columns_;
  double cy = std::floor(std::fmod(y, rows_));
  if (cy < 0) cy += rows_;
  const int column = std::min(static_cast<int>(cx), columns_ - 1);
  const int row = std::min(static_cast<int>(cy), rows_ - 1);
  return surfaces_[static_cast<std::size_t>(row) * columns_ + column];
}

void FlyView::SizeFor(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  dirX_.resize(width);
  dirY_.resize(width);
  bottoms_.resize(width);
  scales_.resize(StepTable().distances.size());
}

void FlyView::Draw(const CameraPose& pose, const PixelView& out) {
  if (surfaces_.empty()) throw std::invalid_argument("the fly view has no landscape");
  if (out.layout != layout_) throw std::invalid_argument("the fly view's frame is in another layout");
  SizeFor(out.width, out.height);
  const Frame frame = FrameOf(pose, out.width, out.height, columns_, rows_, dirX_.data(),
                              dirY_.data(), scales_.data());
  const Steps& steps = StepTable();
  Blacken(out);
  std::fill(bottoms_.begin(), bottoms_.end(), out.height);

  Rays rays{frame,         surfaces_.data(), colors_.data(), columnOf_.data(), rowStartOf_.data(),
            dirX_.data(),  dirY_.data(),     bottoms_.data(), out.pixels,      out.pitch};
  // Every column at each step: the same samples in the same order per
  // column as the plain loop. A step whose highest possible ground would
  // still lie below every column's painted part shows nothing (the
  // projection is monotonic in the surface, also when rounded).
  int lowest = out.height;  // no column's painted part starts lower
  for (std::size_t s = 0; s < steps.distances.size() && lowest > 0; ++s) {
    const float scale = scales_[s];
    if (!(RowOf(frame, highest_, scale) <= static_cast<float>(lowest - 1))) continue;
    rays.Step(steps.distances[s], scale, steps.fades[s], out.width);
    lowest = *std::max_element(bottoms_.begin(), bottoms_.end());
  }
}
