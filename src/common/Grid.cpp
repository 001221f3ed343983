// Grid allocation and checked indexing.
//
// Large grids are mapped from the system and unmapped when released, so that
// a landscape's grids leave nothing behind in the allocator once a click is
// done: memory after fifty clicks is what it was after one.
#include "Grid.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define MARKVIDD_HAVE_MMAP 1
#ifdef MAP_POPULATE
// Fault all pages in at once: much cheaper than one fault per page later.
constexpr int kPopulate = MAP_POPULATE;
#else
constexpr int kPopulate = 0;
#endif
#endif

namespace {
constexpr long long kMaxCells = 1LL << 28;                    // 2 GiB of doubles
constexpr std::size_t kMapThreshold = std::size_t(1) << 20;  // bytes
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
    std::swap(mapped_, other.mapped_);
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
  if (bytes >= kMapThreshold) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | kPopulate, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    values_ = static_cast<double*>(p);  // the system hands out zeroed pages
    mapped_ = true;
  }
#endif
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
    if (mapped_) {
      munmap(values_, Cells() * sizeof(double));
    } else {
      std::free(values_);
    }
#else
    std::free(values_);
#endif
  }
  values_ = nullptr;
  mapped_ = false;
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
