// Raw little-endian float64 and 16-bit output of a height grid.
#include "HeightsFile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Parallel.h"
#include "PngWriter.h"

namespace {

// Rows of R16 samples made at a time, by all threads, before they are written.
constexpr int kR16BandRows = 64;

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

void WriteHeightsR16(std::FILE* file, const Grid& Heights, const HeightMapping& mapping) {
  const int columns = Heights.Columns();
  const std::size_t rowBytes = static_cast<std::size_t>(columns) * 2;
  std::vector<unsigned char> band(rowBytes * std::min(kR16BandRows, Heights.Rows()));
  for (int first = 0; first < Heights.Rows(); first += kR16BandRows) {
    const int rows = std::min(kR16BandRows, Heights.Rows() - first);
    ParallelBands(0, rows, 1, [&](int begin, int end) {
      for (int y = begin; y < end; ++y) {
        const double* cells = Heights.Row(first + y);
        unsigned char* out = &band[rowBytes * y];
        for (int x = 0; x < columns; ++x) {
          const std::uint16_t value = HeightmapValue(cells[x], mapping);
          out[2 * x] = static_cast<unsigned char>(value & 0xFF);
          out[2 * x + 1] = static_cast<unsigned char>(value >> 8);
        }
      }
    });
    WriteOrThrow(band.data(), rowBytes * rows, file);
  }
}
