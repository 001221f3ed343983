// PNG reading, writing and comparison for the tests, over png_image_*.
#include "PngImages.h"

#include <png.h>

namespace {

constexpr int kPngGray = 0;
constexpr int kPngRgb = 2;
constexpr int kDiffDim = 4;  // the expected picture, this many times darker, under the diff

}  // namespace

unsigned DecodedPng::Rgb(int x, int y) const {
  const unsigned char* s = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  return static_cast<unsigned>(s[0]) << 16 | s[1] << 8 | s[2];
}

DecodedPng ReadPng(const std::filesystem::path& path) {
  DecodedPng result;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Before any change, the format describes the file itself.
  const png_uint_32 format = image.format;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.bitDepth = (format & PNG_FORMAT_FLAG_LINEAR) ? 16 : 8;
  result.colorType = (format & PNG_FORMAT_FLAG_ALPHA) ? -1
                     : (format & PNG_FORMAT_FLAG_COLOR) ? kPngRgb
                                                        : kPngGray;
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  bool ok = false;
  if (result.bitDepth == 8 && result.colorType == kPngRgb) {
    image.format = PNG_FORMAT_RGB;
    result.rgb.resize(pixels * 3);
    ok = png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr);
  } else if (result.bitDepth == 16 && result.colorType == kPngGray) {
    // A 16-bit file without a gamma chunk is linear to the simplified API,
    // so its samples come through unchanged.
    image.format = PNG_FORMAT_LINEAR_Y;
    result.gray.resize(pixels);
    ok = png_image_finish_read(&image, nullptr, result.gray.data(), 0, nullptr);
  }
  png_image_free(&image);
  return ok ? result : DecodedPng{};
}

bool WriteRgbPngFile(const std::filesystem::path& path, int width, int height,
                     const std::vector<unsigned char>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

std::string ComparePictures(const DecodedPng& expected, const DecodedPng& actual,
                            const std::filesystem::path& folder, const std::string& name) {
  if (expected.width == 0) return "the expected picture could not be read";
  if (actual.width == 0) return "the actual picture could not be read";
  const std::filesystem::path actualPath = folder / (name + "_actual.png");
  const std::filesystem::path diffPath = folder / (name + "_diff.png");
  if (expected.width != actual.width || expected.height != actual.height) {
    WriteRgbPngFile(actualPath, actual.width, actual.height, actual.rgb);
    return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
           " instead of " + std::to_string(expected.width) + "x" +
           std::to_string(expected.height) + "; actual picture in " + actualPath.string();
  }
  std::vector<unsigned char> diff(expected.rgb.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < expected.rgb.size(); i += 3) {
    const bool same = expected.rgb[i] == actual.rgb[i] &&
                      expected.rgb[i + 1] == actual.rgb[i + 1] &&
                      expected.rgb[i + 2] == actual.rgb[i + 2];
    differing += !same;
    for (int c = 0; c < 3; ++c) {
      diff[i + c] = same ? static_cast<unsigned char>(expected.rgb[i + c] / kDiffDim)
                         : (c == 0 ? 255 : 0);
    }
  }
  if (differing == 0) return "";
  WriteRgbPngFile(actualPath, actual.width, actual.height, actual.rgb);
  WriteRgbPngFile(diffPath, actual.width, actual.height, diff);
  return std::to_string(differing) + " pixels differ; actual picture in " + actualPath.string() +
         ", differences in red in " + diffPath.string();
}

DecodedPng AsRgb(const PixelView& view) {
  DecodedPng png;
  png.width = view.width;
  png.height = view.height;
  png.bitDepth = 8;
  png.colorType = 2;
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      const PackedColor c = memory_drawing::FromLayout(view.layout, view.RowAt(y)[x]);
      png.rgb.insert(png.rgb.end(), {static_cast<unsigned char>(RedOf(c)),
                                     static_cast<unsigned char>(GreenOf(c)),
                                     static_cast<unsigned char>(BlueOf(c))});
    }
  }
  return png;
}

DecodedPng AsRgb(HDC dc) { return AsRgb(PixelsOf(dc)); }
