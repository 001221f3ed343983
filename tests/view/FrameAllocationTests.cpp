// The fly view allocates nothing per frame: after the first frame of a
// size, drawing and flying take no memory from the heap. Its own test
// program, since it counts every allocation of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "DrawingArea.h"
#include "Flight.h"
#include "MemoryDrawing.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// These replace the global operators, so free() does match this new; GCC
// cannot see that where it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(FlyFrame, DrawingAndFlyingAllocateNothing) {
  constexpr int kSide = kDrawingSide;
  Grid heights(kSide, kSide);
  MemoryPicture picture(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) heights(x, y) = 300.0 * ((x * 7 + y * 13) % 17) / 17;
  Flight flight;
  flight.SetLandscape(std::move(heights), 300, PixelsOf(picture.Dc()));
  flight.Start(100, 100);
  MemoryPicture frame(kSide, kSide);
  flight.Draw(PixelsOf(frame.Dc()));  // the first frame of this size sets up

  const long before = allocations;
  for (int i = 0; i < 20; ++i) {
    flight.Advance(1.0 / 60, 3.5, -10);
    flight.Draw(PixelsOf(frame.Dc()));
  }
  EXPECT_EQ(allocations - before, 0);
}
