// PNG files in the tests, read and written through libpng's simplified API,
// and the comparison of a picture with its reference.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MemoryDrawing.h"

// A decoded PNG as 8-bit RGB (three samples a pixel) or, for a 16-bit gray
// file, one 16-bit sample a pixel; samples as stored, no gamma applied.
struct DecodedPng {
  int width = 0;
  int height = 0;
  int bitDepth = 0;  // of the file
  int colorType = 0;  // of the file: 0 gray, 2 RGB, -1 with alpha
  std::vector<unsigned char> rgb;    // 8-bit RGB files
  std::vector<std::uint16_t> gray;  // 16-bit gray files

  unsigned Rgb(int x, int y) const;  // 0xRRGGBB
};

// Empty result (width 0) when the file is missing, not a PNG, or neither
// 8-bit RGB nor 16-bit gray.
DecodedPng ReadPng(const std::filesystem::path& path);

// A picture's pixels as decoded 8-bit RGB, for ComparePictures against a
// file or another picture.
DecodedPng AsRgb(const PixelView& view);
DecodedPng AsRgb(HDC dc);

// Writes 8-bit RGB samples as a PNG; false on failure.
bool WriteRgbPngFile(const std::filesystem::path& path, int width, int height,
                     const std::vector<unsigned char>& rgb);

// Compares two 8-bit RGB pictures pixel by pixel. Equal: returns "". Else
// writes NAME_actual.png (the actual picture) and NAME_diff.png (differing
// pixels red, the rest a dark copy of the expected) into `folder` and
// returns a one-line message naming both files and the count of differences.
std::string ComparePictures(const DecodedPng& expected, const DecodedPng& actual,
                            const std::filesystem::path& folder, const std::string& name);
