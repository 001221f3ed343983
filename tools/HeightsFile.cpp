// Raw little-endian float64 output of a height grid.
#include "HeightsFile.h"

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <vector>

void WriteHeightsRaw(std::FILE* file, const Grid& Heights) {
  constexpr int kBytes = sizeof(double);
  std::vector<unsigned char> row(static_cast<std::size_t>(Heights.Columns()) * kBytes);
  for (int y = 0; y < Heights.Rows(); ++y) {
    const double* cells = Heights.Row(y);
    // Byte by byte, so the file is the same on a big-endian machine.
    for (int x = 0; x < Heights.Columns(); ++x) {
      const std::uint64_t bits = std::bit_cast<std::uint64_t>(cells[x]);
      for (int b = 0; b < kBytes; ++b) {
        row[static_cast<std::size_t>(x) * kBytes + b] = static_cast<unsigned char>(bits >> (8 * b));
      }
    }
    if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) {
      throw std::runtime_error("writing the heights failed");
    }
  }
}
