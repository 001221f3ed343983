// Grid: a two-dimensional array of doubles indexed (column, row) from 0,
// allocated zero-filled. Rows are stored one after another, so a row is
// contiguous in memory.
#pragma once

#include <cstddef>
#include <vector>

class Grid {
 public:
  Grid() = default;
  // Zero-filled grid; a negative or absurd size is an error (std::length_error).
  Grid(int columns, int rows);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  bool Empty() const { return values_.empty(); }

  // Checked access: an index outside the grid throws std::out_of_range.
  double& operator()(long long column, long long row) {
    return values_[Index(column, row)];
  }
  double operator()(long long column, long long row) const {
    return values_[Index(column, row)];
  }

  // Unchecked row access for loops whose bounds were checked once up front.
  double* Row(int row) { return values_.data() + static_cast<std::size_t>(row) * columns_; }
  const double* Row(int row) const {
    return values_.data() + static_cast<std::size_t>(row) * columns_;
  }
  double* Data() { return values_.data(); }
  const double* Data() const { return values_.data(); }

  // Gives the memory back; the grid is then empty (0 x 0).
  void Release();

 private:
  std::size_t Index(long long column, long long row) const;

  int columns_ = 0;
  int rows_ = 0;
  std::vector<double> values_;
};
