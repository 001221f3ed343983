// Grid allocation and checked indexing.
#include "Grid.h"

#include <stdexcept>
#include <string>

namespace {
constexpr long long kMaxCells = 1LL << 28;  // 2 GiB of doubles
}

Grid::Grid(int columns, int rows) {
  if (columns < 0 || rows < 0 || static_cast<long long>(columns) * rows > kMaxCells) {
    throw std::length_error("grid size " + std::to_string(columns) + " x " +
                            std::to_string(rows) + " is not possible");
  }
  columns_ = columns;
  rows_ = rows;
  values_.assign(static_cast<std::size_t>(columns) * rows, 0.0);
}

void Grid::Release() {
  std::vector<double>().swap(values_);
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
