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
  for (int y = 0; y < Heights.Rows(); ++y) WriteHeightRowsRaw(file, Heights.Row(y), 1, Heights.Columns());
}

void WriteHeightRowsRaw(std::FILE* file, const double* rows, int count, int columns) {
  constexpr int kBytes = sizeof(double);
  const std::size_t rowBytes = static_cast<std::size_t>(columns) * kBytes;
  if constexpr (std::endian::native == std::endian::little) {
    // The rows are the file already.
    WriteOrThrow(rows, rowBytes * count, file);
  } else {
    // Byte by byte, so the file is the same on a big-endian machine.
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < count; ++y) {
      const double* cells = rows + static_cast<std::size_t>(y) * columns;
      for (int x = 0; x < columns; ++x) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(cells[x]);
        for (int b = 0; b < kBytes; ++b) {
          row[static_cast<std::size_t>(x) * kBytes + b] = static_cast<unsigned char>(bits >> (8 * b));
        }
      }
      WriteOrThrow(row.data(), rowBytes, file);
    }
  }
}

void HeightsR16Row(const double* cells, int columns, const HeightMapping& mapping,
                   unsigned char* samples) {
  HeightmapRowBytes(cells, columns, mapping, false, samples);
}

void WriteHeightsR16(std::FILE* file, const Grid& Heights, const HeightMapping& mapping) {
  const int columns = Heights.Columns();
  const std::size_t rowBytes = static_cast<std::size_t>(columns) * 2;
  std::vector<unsigned char> band(rowBytes * std::min(kR16BandRows, Heights.Rows()));
  for (int first = 0; first < Heights.Rows(); first += kR16BandRows) {
    const int rows = std::min(kR16BandRows, Heights.Rows() - first);
    ParallelBands(0, rows, 1, [&](int begin, int end) {
      for (int y = begin; y < end; ++y) {
        HeightsR16Row(Heights.Row(first + y), columns, mapping, &band[rowBytes * y]);
      }
    });
    WriteOrThrow(band.data(), rowBytes * rows, file);
  }
}
