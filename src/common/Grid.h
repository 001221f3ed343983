// Grid: a two-dimensional array of doubles indexed (column, row) from 0,
// allocated zero-filled. Rows are stored one after another, so a row is
// contiguous in memory.
#pragma once

#include <cstddef>

class Grid {
 public:
  Grid() = default;
  // Zero-filled grid; a negative or absurd size is an error (std::length_error).
  Grid(int columns, int rows);
  ~Grid() { Release(); }
  Grid(const Grid& other);
  Grid& operator=(const Grid& other);
  Grid(Grid&& other) noexcept;
  Grid& operator=(Grid&& other) noexcept;

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  bool Empty() const { return values_ == nullptr; }

  // Checked access: an index outside the grid throws std::out_of_range.
  double& operator()(long long column, long long row) { return values_[Index(column, row)]; }
  double operator()(long long column, long long row) const { return values_[Index(column, row)]; }

  // Unchecked row access for loops whose bounds were checked once up front.
  double* Row(int row) { return values_ + static_cast<std::size_t>(row) * columns_; }
  const double* Row(int row) const { return values_ + static_cast<std::size_t>(row) * columns_; }
  double* Data() { return values_; }
  const double* Data() const { return values_; }

  // Gives the memory back to the system; the grid is then empty (0 x 0).
  void Release();

 private:
  std::size_t Index(long long column, long long row) const;
  std::size_t Cells() const { return static_cast<std::size_t>(columns_) * rows_; }
  void Allocate(int columns, int rows);

  int columns_ = 0;
  int rows_ = 0;
  double* values_ = nullptr;
  // Large grids come straight from the system: their mapping.
  void* mapBase_ = nullptr;
  std::size_t mapLength_ = 0;
};
