// Raw little-endian float64 output of a height grid.
#include "HeightsFile.h"

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

void WriteOrThrow(const void* data, std::size_t bytes, std::FILE* file) {
  if (std::fwrite(data, 1, bytes, file) != bytes) throw std::runtime_error("writing the heights failed");
}

}  // namespace

void WriteHeightsRaw(std::FILE* file, const Grid& Heights) {
  constexpr int kBytes = sizeof(double);
  const std::size_t rowBytes = static_cast<std::size_t>(Heights.Columns()) * kBytes;
  if constexpr (std::endian::native == std::endian::little) {
    // The rows are the file already.
    for (int y = 0; y < Heights.Rows(); ++y) WriteOrThrow(Heights.Row(y), rowBytes, file);
  } else {
    // Byte by byte, so the file is the same on a big-endian machine.
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < Heights.Rows(); ++y) {
      const double* cells = Heights.Row(y);
      for (int x = 0; x < Heights.Columns(); ++x) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(cells[x]);
        for (int b = 0; b < kBytes; ++b) {
          row[static_cast<std::size_t>(x) * kBytes + b] = static_cast<unsigned char>(bits >> (8 * b));
        }
      }
      WriteOrThrow(row.data(), rowBytes, file);
    }
  }
}
