#!/usr/bin/env python3
# Makes the program's icon, a 16 x 16 grey noise texture, and writes it as
# markvidd.ico (a 16-color and a 256-color image), markvidd.png,
# MarkviddIcon.h (the pixels the window sets as its icon at startup) and
# markvidd-32.png, markvidd-48.png, markvidd-256.png: the same pixels scaled
# by whole factors, nearest neighbour, for the desktop's icon theme.
# The output is the same on every run; run it again after changing it here.
import os
import struct
import zlib

SIZE = 16
THEME_SIZES = (32, 48, 256)  # besides SIZE itself
SEED = 0x4D61726B  # fixed, so the icon never changes by accident
HERE = os.path.dirname(os.path.abspath(__file__))


def Random(state):
    """xorshift32: returns the next state, also used as the value."""
    state ^= (state << 13) & 0xFFFFFFFF
    state ^= state >> 17
    state ^= (state << 5) & 0xFFFFFFFF
    return state


def NoiseGreys():
    """Two octaves of value noise that wrap at the edges, scaled to greys."""
    state = SEED
    field = [[0.0] * SIZE for _ in range(SIZE)]
    for cell, strength in ((4, 0.65), (1, 0.35)):
        count = SIZE // cell
        lattice = []
        for _ in range(count * count):
            state = Random(state)
            lattice.append(state / 0xFFFFFFFF)
        for y in range(SIZE):
            for x in range(SIZE):
                gx, gy = x / cell, y / cell
                x0, y0 = int(gx), int(gy)
                fx, fy = gx - x0, gy - y0
                x1, y1 = (x0 + 1) % count, (y0 + 1) % count

                def At(i, j):
                    return lattice[j * count + i]

                top = At(x0, y0) * (1 - fx) + At(x1, y0) * fx
                bottom = At(x0, y1) * (1 - fx) + At(x1, y1) * fx
                field[y][x] += strength * (top * (1 - fy) + bottom * fy)
    low = min(min(row) for row in field)
    high = max(max(row) for row in field)
    # Mid greys with some contrast: the icon must show on dark and light panels.
    return [[round(48 + (v - low) / (high - low) * 176) for v in row] for row in field]


def DibImage(indices, palette, bits):
    """One icon image: BITMAPINFOHEADER, palette, pixels bottom-up, AND mask."""
    rowBytes = (SIZE * bits + 31) // 32 * 4
    maskRowBytes = (SIZE + 31) // 32 * 4
    pixels = bytearray()
    for row in reversed(indices):
        line = bytearray(rowBytes)
        for x, index in enumerate(row):
            if bits == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += line
    mask = bytes(maskRowBytes * SIZE)  # all opaque
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, bits, 0,
                         len(pixels) + len(mask), 0, 0, len(palette), 0)
    table = b"".join(struct.pack("<BBBB", g, g, g, 0) for g in palette)
    return header + table + bytes(pixels) + mask


def Ico(greys):
    palette16 = [i * 17 for i in range(16)]
    indices16 = [[round(g / 17) for g in row] for row in greys]
    palette256 = list(range(256))
    images = [(16, 4, DibImage(indices16, palette16, 4)),
              (0, 8, DibImage(greys, palette256, 8))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = len(out) + 16 * len(images)
    for colors, bits, data in images:
        out += struct.pack("<BBBBHHII", SIZE, SIZE, colors, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return out


def Scaled(greys, factor):
    """Each pixel as a factor x factor block."""
    return [[g for g in row for _ in range(factor)] for row in greys for _ in range(factor)]


def Png(greys):
    def Chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(row) for row in greys)  # filter type 0 per row
    header = struct.pack(">IIBBBBB", len(greys[0]), len(greys), 8, 0, 0, 0, 0)  # 8-bit grey
    return (b"\x89PNG\r\n\x1a\n" + Chunk(b"IHDR", header) +
            Chunk(b"IDAT", zlib.compress(raw, 9)) + Chunk(b"IEND", b""))


def Header(greys):
    values = [0xFF000000 | g << 16 | g << 8 | g for row in greys for g in row]
    lines = []
    for start in range(0, len(values), 8):
        lines.append("    " + ", ".join("0x%08X" % v for v in values[start:start + 8]) + ",")
    return ("// MarkviddIcon: the program's 16 x 16 grey noise icon as 0xAARRGGBB pixels,\n"
            "// row by row from the top. Written by resources/make-icon.py; do not edit.\n"
            "#pragma once\n\n"
            "#include <cstdint>\n\n"
            "inline constexpr int kIconSize = %d;\n"
            "inline constexpr std::uint32_t kIconPixels[kIconSize * kIconSize] = {\n"
            "%s\n};\n") % (SIZE, "\n".join(lines))


def main():
    greys = NoiseGreys()
    with open(os.path.join(HERE, "markvidd.ico"), "wb") as f:
        f.write(Ico(greys))
    with open(os.path.join(HERE, "markvidd.png"), "wb") as f:
        f.write(Png(greys))
    with open(os.path.join(HERE, "MarkviddIcon.h"), "w") as f:
        f.write(Header(greys))
    for size in THEME_SIZES:
        with open(os.path.join(HERE, "markvidd-%d.png" % size), "wb") as f:
            f.write(Png(Scaled(greys, size // SIZE)))


if __name__ == "__main__":
    main()
