// PNG decoding for the tests over libpng's sequential reader.
#include "PngReader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace {

// Plain data only: libpng's errors jump out of RunRead, past no destructor.
// The samples are copied only after the last call that can fail.
struct ReadJob {
  std::FILE* file;
  DecodedPng* result;
};

bool RunRead(ReadJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, job.file);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  DecodedPng& out = *job.result;
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  out.bitDepth = png_get_bit_depth(png, info);
  out.colorType = png_get_color_type(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  png_bytepp rows = png_get_rows(png, info);
  out.samples.resize(rowBytes * out.height);
  for (int y = 0; y < out.height; ++y) {
    for (std::size_t i = 0; i < rowBytes; ++i) out.samples[y * rowBytes + i] = rows[y][i];
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

DecodedPng ReadPng(const std::string& path) {
  DecodedPng result;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return result;
  ReadJob job{file, &result};
  const bool ok = RunRead(job);
  std::fclose(file);
  if (!ok) return DecodedPng{};
  return result;
}
