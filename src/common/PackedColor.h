// PackedColor: a color in one 32-bit number, red in bits 0-7, green in 8-15,
// blue in 16-23 and bits 24-31 zero, the layout the drawing functions take.
#pragma once

#include <cstdint>

using PackedColor = std::uint32_t;

constexpr PackedColor kRed = 0x0000FF;
constexpr PackedColor kWhite = 0xFFFFFF;
constexpr PackedColor kBlack = 0x000000;

// The packed value r + 256 g + 65536 b of three channels of 0...255.
constexpr PackedColor RGB(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r + 256 * g + 65536 * b;
}

constexpr std::uint32_t RedOf(PackedColor c) { return c & 0xFF; }
constexpr std::uint32_t GreenOf(PackedColor c) { return (c >> 8) & 0xFF; }
constexpr std::uint32_t BlueOf(PackedColor c) { return (c >> 16) & 0xFF; }
