// PNG encoding over libpng, kept to plain data across its error jumps.
#include "PngWriter.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Rounding.h"

namespace {

// Fixed so that a picture always encodes to the same bytes.
constexpr int kCompressionLevel = 6;
constexpr int kRowFilter = PNG_FILTER_PAETH;
// Top of the 16-bit sample range: HeightmapValue scales the clamped height so that the upper limit
// lands exactly here.
constexpr double kGrayMax = 65535;

// Everything one encoding needs, as plain data: libpng reports errors with a
// longjmp, which must not cross a frame holding objects with destructors.
struct PngJob {
  std::FILE* file;
  int width;
  int height;
  int bitDepth;
  int colorType;
  // Called once per row, from the top down, while the libpng structs are live. It must not throw,
  // since an exception would leave RunPngJob past its png_destroy_write_struct calls.
  void (*fillRow)(const void* source, int y, unsigned char* row);
  const void* source;
  // Borrowed from the vector in Encode, and null until Encode sets it.
  unsigned char* row;
  char error[200];
};

// Must not return to libpng, so it ends in a jump to the setjmp in RunPngJob. The message is
// copied into the job first, cut to 199 characters if longer, so that Encode can report it after
// the structs are destroyed.
void OnPngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->error, sizeof job->error, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

bool RunPngJob(PngJob& job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Zero on the direct call; an error in any libpng call below comes back here with 1. Neither png
  // nor info is changed after this point, so both still hold their values for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, job.file);
  png_set_IHDR(png, info, job.width, job.height, job.bitDepth, job.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kCompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kRowFilter);
  png_write_info(png, info);
  for (int y = 0; y < job.height; ++y) {
    job.fillRow(job.source, y, job.row);
    png_write_row(png, job.row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Owns the row buffer in a frame outside the one libpng jumps back to, so its destructor runs
// normally on success and on the throw. An empty message after a failure means that no libpng
// error was reported, which is taken as a failed allocation.
void Encode(PngJob job, std::size_t rowBytes) {
  std::vector<unsigned char> row(rowBytes);
  job.row = row.data();
  job.error[0] = '\0';
  if (!RunPngJob(job)) {
    throw std::runtime_error(std::string("PNG encoding failed: ") +
                             (job.error[0] ? job.error : "out of memory"));
  }
}

void FillRgbRow(const void* source, int y, unsigned char* row) {
  const PixelView& view = *static_cast<const PixelView*>(source);
  const std::uint32_t* pixels = view.RowAt(y);
  for (int x = 0; x < view.width; ++x) {
    const PackedColor color = memory_drawing::FromLayout(view.layout, pixels[x]);
    row[3 * x] = static_cast<unsigned char>(RedOf(color));
    row[3 * x + 1] = static_cast<unsigned char>(GreenOf(color));
    row[3 * x + 2] = static_cast<unsigned char>(BlueOf(color));
  }
}

void FillGrayRow(const void* source, int y, unsigned char* row) {
  const Grid& heights = *static_cast<const Grid*>(source);
  const double* cells = heights.Row(y);
  for (int x = 0; x < heights.Columns(); ++x) {
    const std::uint16_t value = HeightmapValue(cells[x]);
    row[2 * x] = static_cast<unsigned char>(value >> 8);  // PNG samples are big-endian
    row[2 * x + 1] = static_cast<unsigned char>(value & 0xFF);
  }
}

}  // namespace

std::uint16_t HeightmapValue(double height) {
  // NaN compares false with both limits, so it would slip through the clamps below into the
  // integer cast.
  if (std::isnan(height)) throw std::domain_error("height is not a number");
  double h = height;
  if (h > kHeightmapHigh) h = kHeightmapHigh;
  if (h < kHeightmapLow) h = kHeightmapLow;
  // The low limit gives 0 and the high limit 65535; a height midway gives 32767.5, where the
  // rounding rule decides.
  return static_cast<std::uint16_t>(
      RoundHalfEven((h - kHeightmapLow) / (kHeightmapHigh - kHeightmapLow) * kGrayMax));
}

void WriteRgbPng(std::FILE* file, const PixelView& picture) {
  if (!picture.pixels || picture.width <= 0 || picture.height <= 0) {
    throw std::runtime_error("PNG encoding failed: no picture");
  }
  PngJob job{file, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, FillRgbRow, &picture,
             nullptr, {}};
  Encode(job, static_cast<std::size_t>(picture.width) * 3);
}

void WriteHeightmapPng(std::FILE* file, const Grid& Heights) {
  if (Heights.Empty()) throw std::runtime_error("PNG encoding failed: no heights");
  // FillGrayRow must not throw inside libpng's frame: check every cell first.
  for (int y = 0; y < Heights.Rows(); ++y) {
    // The value is dropped: the call is made only for its throw on NaN, which comes before any
    // byte is encoded.
    for (int x = 0; x < Heights.Columns(); ++x) HeightmapValue(Heights.Row(y)[x]);
  }
  PngJob job{file, Heights.Columns(), Heights.Rows(), 16, PNG_COLOR_TYPE_GRAY, FillGrayRow,
             &Heights, nullptr, {}};
  Encode(job, static_cast<std::size_t>(Heights.Columns()) * 2);
}
