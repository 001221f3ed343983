// FlyView: the landscape in perspective from a camera above it, drawn in the
// voxel-space manner. For every screen column a ray goes out over the height
// grid from the camera, front to back, in steps that grow with distance;
// each step's ground is projected onto the column, and whatever rises above
// everything nearer on that column is painted from there down to the nearer
// ground (the column's occlusion line). The colours come from the finished
// picture, the heights from the height grid; water is a flat surface at the
// sea level in the picture's water colours; the distance fades toward black;
// the grid wraps, so the view never ends.
//
// Parts:
//  - DrawFlyFramePlain: the definition, a plain loop per column over the
//    height grid and the picture as they are;
//  - FlyView: the same frame, pixel for pixel, from the landscape prepared
//    once (each cell's surface and colour side by side) and scratch kept
//    from frame to frame: after the first frame of a size no allocation.
// Promises: a pose gives the same pixels bit for bit on every compiler and
// in the browser (float arithmetic in a fixed order, no library sines); the
// pose moved by one landscape width or height, or turned by 360 degrees,
// gives the same frame wherever the moved values are exact.
#pragma once

#include <cstdint>
#include <vector>

#include "CameraPose.h"
#include "Grid.h"
#include "MemoryDrawing.h"

// Screen columns span this tangent of the angle either side of the heading
// (a horizontal field of view of about 74 degrees).
constexpr double kHalfViewTangent = 0.75;
// Pixels of the landscape that one height unit rises: hills of a few hundred
// height units stand a few dozen pixels tall over a picture of 573.
constexpr double kPixelsPerHeightUnit = 1.0 / 8;
// The distance, in pixels of the landscape, at which the view begins to fade,
// and the one at which it is black and the rays stop.
constexpr double kFadeFrom = 300;
constexpr double kFarthest = 1400;

// The distances of the ray's steps, the same for every column and frame:
// one pixel apart near the camera, then growing in proportion.
const std::vector<float>& FlyStepDistances();

// The height of a landscape's surface at a cell: its height on land, the sea
// level on water (the cells the picture colours as water, by the same test).
struct SurfaceRule {
  float landSide;  // ClickY - rows / 2, as the coloring pass compares it
  float seaLevel;  // rows / 2 - ClickY
  float operator()(double h) const {
    return landSide >= static_cast<float>(-h) ? static_cast<float>(h) : seaLevel;
  }
};
SurfaceRule SurfaceRuleOf(float ClickY, int rows);

// Draws the frame of `pose` over the landscape of Heights (coloured into
// `picture` with the click ClickY) into `out`, every pixel of it. The picture
// must have Heights' size and the layout of `out`, else std::invalid_argument.
void DrawFlyFramePlain(const Grid& Heights, float ClickY, const PixelView& picture,
                       const CameraPose& pose, const PixelView& out);

class FlyView {
 public:
  // Prepares a landscape: Heights and the picture coloured from them with
  // ClickY, as for DrawFlyFramePlain. Copies what it needs; the grid and the
  // picture may go afterwards.
  void SetLandscape(const Grid& Heights, float ClickY, const PixelView& picture);
  void Clear();
  bool Empty() const { return surfaces_.empty(); }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // The frame of DrawFlyFramePlain, pixel for pixel. `out` must have the
  // picture's layout.
  void Draw(const CameraPose& pose, const PixelView& out);

  // The surface under a point of the landscape (wrapped, the nearest cell
  // toward the top left), for keeping a camera above the ground.
  float SurfaceAt(double x, double y) const;

 private:
  void SizeFor(int width, int height);

  int columns_ = 0;
  int rows_ = 0;
  PixelLayout layout_ = PixelLayout::Packed;
  // Each cell's surface, and apart from them (a ray reads a colour only
  // where the ground shows) its colour in the picture's layout.
  std::vector<float> surfaces_;
  std::vector<std::uint32_t> colors_;
  float highest_ = 0;  // the highest surface
  // Wrapping by table: a shifted position's whole part gives its column,
  // and its row's first cell.
  std::vector<int> columnOf_;
  std::vector<int> rowStartOf_;
  // Per frame size.
  int width_ = 0;
  int height_ = 0;
  std::vector<float> dirX_, dirY_, scales_;
  std::vector<int> bottoms_;
};
