// Grid allocation and checked indexing.
//
// Memory after fifty clicks is what it was after one: a landscape's grids
// are freed when a click is done, and the next click's grids of the same
// size take the same memory again. Grids of a few megabytes (the window's)
// come from the allocator and are zeroed on all cores, which costs less than
// having the system hand out and zero fresh pages on every click. The
// largest grids (the render tool's) are mapped from the system, in huge
// pages faulted in on all cores, and unmapped when released.
#include "Grid.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "Parallel.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define MARKVIDD_HAVE_MMAP 1
#endif

namespace {
constexpr long long kMaxCells = 1LL << 28;                    // 2 GiB of doubles
constexpr std::size_t kZeroedThreshold = std::size_t(1) << 20;  // bytes
constexpr std::size_t kMapThreshold = std::size_t(16) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

#ifdef MARKVIDD_HAVE_MMAP
// A fresh, zeroed mapping for `bytes`, aligned to a huge page and asked to
// use huge pages where the system offers them: setting up a landscape's
// grids then costs a few page faults instead of hundreds. Returns the
// mapping's start and length through base and length (for munmap).
double* MapZeroed(std::size_t bytes, void*& base, std::size_t& length) {
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  length = rounded + kHugePage;
  base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  auto* aligned = reinterpret_cast<char*>((start + kHugePage - 1) & ~(kHugePage - 1));
#ifdef MADV_HUGEPAGE
  madvise(aligned, rounded, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  // Fault everything in with one call a huge page, on all cores: the kernel
  // zeroes each page it hands out, and a large grid's pages zeroed on one
  // thread take longer than the octaves that fill them. Older kernels
  // refuse, and the pages then come on first touch instead.
  const int pages = static_cast<int>(rounded / kHugePage);
  ParallelEach(0, pages, [&](int page) {
    madvise(aligned + static_cast<std::size_t>(page) * kHugePage, kHugePage, MADV_POPULATE_WRITE);
  });
#endif
  return reinterpret_cast<double*>(aligned);
}
#endif

// Memory for `bytes` from the allocator, zeroed in pieces on all cores.
double* AllocateZeroed(std::size_t bytes) {
  auto* values = static_cast<char*>(std::malloc(bytes));
  if (!values) throw std::bad_alloc();
  constexpr std::size_t kPiece = std::size_t(128) << 10;
  const int pieces = static_cast<int>((bytes + kPiece - 1) / kPiece);
  ParallelEach(0, pieces, [&](int k) {
    const std::size_t from = static_cast<std::size_t>(k) * kPiece;
    std::memset(values + from, 0, std::min(kPiece, bytes - from));
  });
  return reinterpret_cast<double*>(values);
}

}  // namespace

Grid::Grid(int columns, int rows) { Allocate(columns, rows); }

Grid::Grid(const Grid& other) {
  Allocate(other.columns_, other.rows_);
  if (values_) std::memcpy(values_, other.values_, Cells() * sizeof(double));
}

Grid& Grid::operator=(const Grid& other) {
  if (this != &other) {
    Grid copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Grid::Grid(Grid&& other) noexcept { *this = std::move(other); }

Grid& Grid::operator=(Grid&& other) noexcept {
  if (this != &other) {
    Release();
    std::swap(columns_, other.columns_);
    std::swap(rows_, other.rows_);
    std::swap(values_, other.values_);
    std::swap(mapBase_, other.mapBase_);
    std::swap(mapLength_, other.mapLength_);
  }
  return *this;
}

void Grid::Allocate(int columns, int rows) {
  if (columns < 0 || rows < 0 || static_cast<long long>(columns) * rows > kMaxCells) {
    throw std::length_error("grid size " + std::to_string(columns) + " x " +
                            std::to_string(rows) + " is not possible");
  }
  const std::size_t bytes = static_cast<std::size_t>(columns) * rows * sizeof(double);
  if (bytes == 0) return;
#ifdef MARKVIDD_HAVE_MMAP
  if (bytes >= kMapThreshold) values_ = MapZeroed(bytes, mapBase_, mapLength_);
#endif
  if (!values_ && bytes >= kZeroedThreshold) values_ = AllocateZeroed(bytes);
  if (!values_) {
    values_ = static_cast<double*>(std::calloc(static_cast<std::size_t>(columns) * rows,
                                               sizeof(double)));
    if (!values_) throw std::bad_alloc();
  }
  columns_ = columns;
  rows_ = rows;
}

void Grid::Release() {
  if (values_) {
#ifdef MARKVIDD_HAVE_MMAP
    if (mapBase_) {
      munmap(mapBase_, mapLength_);
    } else {
      std::free(values_);
    }
#else
    std::free(values_);
#endif
  }
  values_ = nullptr;
  mapBase_ = nullptr;
  mapLength_ = 0;
  columns_ = 0;
  rows_ = 0;
}

std::size_t Grid::Index(long long column, long long row) const {
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_) {
    throw std::out_of_range("grid index (" + std::to_string(column) + ", " +
                            std::to_string(row) + ") outside " + std::to_string(columns_) +
                            " x " + std::to_string(rows_));
  }
  return static_cast<std::size_t>(row) * columns_ + static_cast<std::size_t>(column);
}
