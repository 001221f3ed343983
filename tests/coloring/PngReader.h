// Decoding of the render tool's PNGs in tests, with libpng, samples as stored.
#pragma once

#include <string>
#include <vector>

struct DecodedPng {
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  int colorType = 0;
  std::vector<unsigned char> samples;  // rows one after another, as in the file
};

// Empty result (width 0) when the file is missing or not a valid PNG.
DecodedPng ReadPng(const std::string& path);
