// HeadlessStartup: runs Form1's startup on the headless window and writes the
// backing image as a binary PPM, the picture the real window must show.
// Usage: HeadlessStartup <out.ppm>
#include <cstdio>

#include "Form1.h"
#include "HeadlessWindow.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: HeadlessStartup <out.ppm>\n");
    return 2;
  }
  HeadlessWindow window(573, 573);
  Form1 form(window);
  form.Load();

  const PixelView view = PixelsOf(window.BackingDC());
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "P6\n%d %d\n255\n", view.width, view.height);
  for (int y = 0; y < view.height; ++y) {
    const std::uint32_t* row = view.RowAt(y);
    for (int x = 0; x < view.width; ++x) {
      // The backing image holds 0x00RRGGBB.
      const unsigned char rgb[3] = {static_cast<unsigned char>(row[x] >> 16),
                                    static_cast<unsigned char>(row[x] >> 8),
                                    static_cast<unsigned char>(row[x])};
      std::fwrite(rgb, 1, sizeof rgb, out);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
