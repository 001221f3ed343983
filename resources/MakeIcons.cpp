// markvidd-make-icons: draws the program's icon at each size the desktop
// asks for, from one landscape of the program's own, and writes the files
// resources/ keeps: markvidd.png (16 x 16), markvidd-32.png, markvidd-48.png,
// markvidd-256.png, markvidd.ico (all four, for the Windows program file) and
// MarkviddIcon.h (the 48 x 48 pixels the window sets as its icon).
//
// Each size is drawn for itself: the square around one coast of the
// landscape, four landscape pixels to an icon pixel (averaged), so a smaller
// icon shows a closer view with as much detail as its pixels hold, never a
// larger icon shrunk or a small one blown up. The corners are rounded with
// partly transparent edges. The same program gives the same files on every
// run and compiler, as the landscape does.
//
// Usage: markvidd-make-icons <folder>   (cmake --build build --target icons
// writes them into resources/)
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MemoryDrawing.h"
#include "RenderLandscape.h"

namespace {

constexpr float kSeed = 45296.5f;  // fixed, so the icon never changes by accident
constexpr int kSide = 1024;        // of the landscape the icons are cut from
constexpr double kSeaLevel = 0;
constexpr int kSupersample = 4;    // landscape pixels per icon pixel, each way
constexpr int kSizes[] = {16, 32, 48, 256};
constexpr int kWindowIconSize = 48;
constexpr int kCornerDivisor = 8;  // corner radius = size / this

// An icon: size x size pixels, 0xAARRGGBB, row by row from the top.
struct Icon {
  int Size = 0;
  std::vector<std::uint32_t> Pixels;
};

struct Landscape {
  Grid Heights;
  std::vector<PackedColor> Colors;  // kSide x kSide, row by row

  PackedColor At(int x, int y) const {
    x = ((x % kSide) + kSide) % kSide;
    y = ((y % kSide) + kSide) % kSide;
    return Colors[static_cast<std::size_t>(y) * kSide + x];
  }
  bool Land(int x, int y) const {
    x = ((x % kSide) + kSide) % kSide;
    y = ((y % kSide) + kSide) % kSide;
    return Heights(x, y) >= kSeaLevel;
  }
};

Landscape Render() {
  InterpolationState state;
  RandomSource random;
  const HDC dc = CreateCompatibleDC(0);
  SelectObject(dc, CreateCompatibleBitmap(dc, kSide, kSide));
  Landscape landscape;
  // The window's sea level from a click: rows / 2 - ClickY.
  landscape.Heights = RenderLandscape(kSide, kSide, kSeed, static_cast<float>(kSide / 2 - kSeaLevel),
                                      state, random, dc, [](const std::string&) {});
  landscape.Colors.resize(static_cast<std::size_t>(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) landscape.Colors[static_cast<std::size_t>(y) * kSide + x] = GetPixel(dc, x, y);
  return landscape;
}

// The share of land in the square of `side` pixels centred at (cx, cy).
double LandShare(const Landscape& landscape, int cx, int cy, int side) {
  int land = 0;
  for (int y = cy - side / 2; y < cy + side / 2; ++y)
    for (int x = cx - side / 2; x < cx + side / 2; ++x) land += landscape.Land(x, y);
  return static_cast<double>(land) / (static_cast<double>(side) * side);
}

// The centre whose views at every size are nearest half land, half water:
// each icon then shows a coast.
void FindCoast(const Landscape& landscape, int& cx, int& cy) {
  constexpr int kStep = 32;
  double best = 1e9;
  for (int y = 0; y < kSide; y += kStep)
    for (int x = 0; x < kSide; x += kStep) {
      double miss = 0;
      // A view of the whole landscape is the same from every centre.
      for (int size : kSizes)
        if (size * kSupersample < kSide)
          miss += std::fabs(LandShare(landscape, x, y, size * kSupersample) - 0.5);
      if (miss < best) {
        best = miss;
        cx = x;
        cy = y;
      }
    }
}

// How much of the icon pixel (x, y) lies inside the rounded square, 0 ... 1,
// from kSupersample x kSupersample points in it.
double Coverage(int size, int x, int y) {
  const double radius = static_cast<double>(size) / kCornerDivisor;
  int inside = 0;
  for (int j = 0; j < kSupersample; ++j)
    for (int i = 0; i < kSupersample; ++i) {
      const double px = x + (i + 0.5) / kSupersample;
      const double py = y + (j + 0.5) / kSupersample;
      // Distance outside the square shrunk by the radius, per axis.
      const double dx = std::fmax(std::fmax(radius - px, px - (size - radius)), 0.0);
      const double dy = std::fmax(std::fmax(radius - py, py - (size - radius)), 0.0);
      inside += dx * dx + dy * dy <= radius * radius;
    }
  return static_cast<double>(inside) / (kSupersample * kSupersample);
}

Icon Draw(const Landscape& landscape, int cx, int cy, int size) {
  Icon icon{size, std::vector<std::uint32_t>(static_cast<std::size_t>(size) * size)};
  const int left = cx - size * kSupersample / 2;
  const int top = cy - size * kSupersample / 2;
  constexpr int kCount = kSupersample * kSupersample;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int r = 0, g = 0, b = 0;
      for (int j = 0; j < kSupersample; ++j)
        for (int i = 0; i < kSupersample; ++i) {
          const PackedColor c = landscape.At(left + x * kSupersample + i, top + y * kSupersample + j);
          r += RedOf(c);
          g += GreenOf(c);
          b += BlueOf(c);
        }
      const auto alpha = static_cast<std::uint32_t>(std::lround(Coverage(size, x, y) * 255));
      const std::uint32_t rgb = static_cast<std::uint32_t>((r + kCount / 2) / kCount) << 16 |
                                static_cast<std::uint32_t>((g + kCount / 2) / kCount) << 8 |
                                static_cast<std::uint32_t>((b + kCount / 2) / kCount);
      icon.Pixels[static_cast<std::size_t>(y) * size + x] = alpha == 0 ? 0 : alpha << 24 | rgb;
    }
  return icon;
}

void WritePngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// The icon as an 8-bit RGBA PNG.
std::string EncodePng(const Icon& icon) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) throw std::runtime_error("libpng: out of memory");
  std::string bytes;
  std::vector<unsigned char> row(static_cast<std::size_t>(icon.Size) * 4);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not encode the icon");
  }
  png_set_write_fn(png, &bytes, WritePngBytes, nullptr);
  png_set_IHDR(png, info, icon.Size, icon.Size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < icon.Size; ++y) {
    for (int x = 0; x < icon.Size; ++x) {
      const std::uint32_t p = icon.Pixels[static_cast<std::size_t>(y) * icon.Size + x];
      row[x * 4 + 0] = static_cast<unsigned char>(p >> 16);
      row[x * 4 + 1] = static_cast<unsigned char>(p >> 8);
      row[x * 4 + 2] = static_cast<unsigned char>(p);
      row[x * 4 + 3] = static_cast<unsigned char>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

void PutLittle(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An .ico holding the PNGs as they are, which Windows reads since Vista.
std::string EncodeIco(const std::vector<std::string>& pngs) {
  std::string out;
  PutLittle(out, 0, 2);
  PutLittle(out, 1, 2);  // an icon
  PutLittle(out, static_cast<std::uint32_t>(pngs.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngs.size());
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    const int size = kSizes[i];
    PutLittle(out, size >= 256 ? 0 : size, 1);  // 0 means 256
    PutLittle(out, size >= 256 ? 0 : size, 1);
    PutLittle(out, 0, 1);   // no palette
    PutLittle(out, 0, 1);
    PutLittle(out, 1, 2);   // planes
    PutLittle(out, 32, 2);  // bits per pixel
    PutLittle(out, static_cast<std::uint32_t>(pngs[i].size()), 4);
    PutLittle(out, offset, 4);
    offset += static_cast<std::uint32_t>(pngs[i].size());
  }
  for (const std::string& png : pngs) out += png;
  return out;
}

std::string Header(const Icon& icon) {
  std::ostringstream out;
  out << "// MarkviddIcon: the program's " << icon.Size << " x " << icon.Size
      << " icon as 0xAARRGGBB pixels, row by row\n"
         "// from the top. Written by resources/MakeIcons.cpp; do not edit.\n"
         "#pragma once\n\n"
         "#include <cstdint>\n\n"
         "inline constexpr int kIconSize = "
      << icon.Size
      << ";\n"
         "inline constexpr std::uint32_t kIconPixels[kIconSize * kIconSize] = {\n";
  char value[16];
  for (std::size_t i = 0; i < icon.Pixels.size(); ++i) {
    if (i % 8 == 0) out << "   ";
    std::snprintf(value, sizeof value, " 0x%08X,", icon.Pixels[i]);
    out << value;
    if (i % 8 == 7) out << "\n";
  }
  out << "};\n";
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: markvidd-make-icons <folder>\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  try {
    const Landscape landscape = Render();
    int cx = 0, cy = 0;
    FindCoast(landscape, cx, cy);
    std::vector<std::string> pngs;
    for (int size : kSizes) {
      const Icon icon = Draw(landscape, cx, cy, size);
      pngs.push_back(EncodePng(icon));
      WriteFile(folder + (size == 16 ? "/markvidd.png" : "/markvidd-" + std::to_string(size) + ".png"),
                pngs.back());
      if (size == kWindowIconSize) WriteFile(folder + "/MarkviddIcon.h", Header(icon));
    }
    WriteFile(folder + "/markvidd.ico", EncodeIco(pngs));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "markvidd-make-icons: %s\n", e.what());
    return 1;
  }
  return 0;
}
