// Tests of the memory drawing layer: pixel layout and clipped copies.
#include <gtest/gtest.h>

#include "MemoryDrawing.h"

TEST(MemoryDrawing, SetPixelStoresPackedColorsInTheBitmapsLayout) {
  MemoryPicture plain(4, 4);
  EXPECT_EQ(SetPixel(plain.Dc(), 1, 2, 0xAB123456), 0x123456u);  // high bits dropped
  EXPECT_EQ(PixelsOf(plain.Dc()).RowAt(2)[1], 0x123456u);
  EXPECT_EQ(GetPixel(plain.Dc(), 1, 2), 0x123456u);

  const HDC screen = CreateDeviceDC(4, 4, PixelLayout::Xrgb);
  MemoryPicture compatible(4, 4, screen);
  SetPixel(compatible.Dc(), 3, 3, RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(PixelsOf(compatible.Dc()).RowAt(3)[3], 0x112233u);  // red on top, as the screen
  EXPECT_EQ(GetPixel(compatible.Dc(), 3, 3), RGB(0x11, 0x22, 0x33));
  DeleteDeviceDC(screen);
}

TEST(MemoryDrawing, OutsideAndInvalidHandlesWriteNothing) {
  MemoryPicture b(2, 2);
  EXPECT_EQ(SetPixel(b.Dc(), 2, 0, kWhite), kInvalidColor);
  EXPECT_EQ(SetPixel(b.Dc(), 0, -1, kWhite), kInvalidColor);
  EXPECT_EQ(SetPixel(0, 0, 0, kWhite), kInvalidColor);
  EXPECT_EQ(SetPixel(999999, 0, 0, kWhite), kInvalidColor);
  EXPECT_EQ(GetPixel(b.Dc(), -1, 0), kInvalidColor);
  const HDC empty = CreateCompatibleDC(0);  // no bitmap selected
  EXPECT_EQ(SetPixel(empty, 0, 0, kWhite), kInvalidColor);
  DeleteDC(empty);
  EXPECT_EQ(SetPixel(empty, 0, 0, kWhite), kInvalidColor);  // deleted
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(GetPixel(b.Dc(), x, y), kBlack);
}

// A new picture is black everywhere, also where an earlier picture of the
// same size was drawn white and given back: small pictures come from the
// heap, large ones from the system, and both may reuse memory.
TEST(MemoryDrawing, NewPicturesAreBlackWhereOldOnesWereDrawn) {
  for (const int side : {3, 300, 1100}) {
    for (int round = 0; round < 2; ++round) {
      MemoryPicture picture(side, side);
      const PixelView view = PixelsOf(picture.Dc());
      long long notBlack = 0;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          notBlack += GetPixel(picture.Dc(), x, y) != kBlack;
          view.RowAt(y)[x] = 0xFFFFFFFF;  // drawn over for the next round
        }
      }
      EXPECT_EQ(notBlack, 0) << side << " x " << side << ", round " << round;
    }
  }
}

TEST(MemoryDrawing, BitmapInUseCannotBeDeleted) {
  MemoryPicture b(2, 2);
  EXPECT_FALSE(DeleteObject(b.Bitmap()));
  const HDC other = CreateCompatibleDC(0);
  EXPECT_EQ(SelectObject(other, b.Bitmap()), 0u);  // already selected elsewhere
  DeleteDC(other);
}

// Copies a 4 x 3 source into a 5 x 5 destination at many positions and
// compares every destination pixel with what a clipped copy must give.
TEST(MemoryDrawing, BitBltClipsAtEveryEdge) {
  constexpr int kSrcW = 4, kSrcH = 3, kDstW = 5, kDstH = 5;
  MemoryPicture src(kSrcW, kSrcH);
  for (int y = 0; y < kSrcH; ++y)
    for (int x = 0; x < kSrcW; ++x) SetPixel(src.Dc(), x, y, 0x010000u * (y + 1) + x + 1);

  const struct {
    int x, y, w, h, sx, sy;
  } cases[] = {
      {0, 0, 4, 3, 0, 0},    {1, 1, 4, 3, 0, 0},    {-2, 0, 4, 3, 0, 0},  {0, -2, 4, 3, 0, 0},
      {3, 0, 4, 3, 0, 0},    {0, 4, 4, 3, 0, 0},    {-3, -2, 4, 3, 0, 0}, {4, 4, 4, 3, 0, 0},
      {-4, 0, 4, 3, 0, 0},   {5, 0, 4, 3, 0, 0},    {0, 0, 9, 9, 0, 0},   {1, 1, 2, 2, 1, 1},
      {0, 0, 4, 3, -1, -1},  {0, 0, 4, 3, 3, 2},    {-1000000000, 0, 4, 3, 0, 0},
      {2000000000, 2000000000, 2000000000, 2000000000, 0, 0},
  };
  for (const auto& c : cases) {
    MemoryPicture dst(kDstW, kDstH);
    EXPECT_TRUE(BitBlt(dst.Dc(), c.x, c.y, c.w, c.h, src.Dc(), c.sx, c.sy, SRCCOPY));
    for (int y = 0; y < kDstH; ++y) {
      for (int x = 0; x < kDstW; ++x) {
        const long long u = static_cast<long long>(x) - c.x, v = static_cast<long long>(y) - c.y;
        const long long sx = u + c.sx, sy = v + c.sy;
        const bool copied = u >= 0 && v >= 0 && u < c.w && v < c.h && sx >= 0 && sy >= 0 &&
                            sx < kSrcW && sy < kSrcH;
        const PackedColor expected =
            copied ? GetPixel(src.Dc(), static_cast<int>(sx), static_cast<int>(sy)) : kBlack;
        ASSERT_EQ(GetPixel(dst.Dc(), x, y), expected)
            << "copy to (" << c.x << ", " << c.y << ") from (" << c.sx << ", " << c.sy
            << "), pixel (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(MemoryDrawing, BitBltBetweenLayoutsKeepsColors) {
  const HDC screen = CreateDeviceDC(3, 1, PixelLayout::Xrgb);
  MemoryPicture plain(3, 1);
  SetPixel(plain.Dc(), 0, 0, RGB(1, 2, 3));
  SetPixel(plain.Dc(), 2, 0, RGB(250, 0, 7));
  EXPECT_TRUE(BitBlt(screen, 0, 0, 3, 1, plain.Dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(screen, 0, 0), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(screen, 2, 0), RGB(250, 0, 7));
  DeleteDeviceDC(screen);
}
