#!/usr/bin/env python3
# IconCheck: checks that a window's _NET_WM_ICON is the program's icon as
# installed (resources/markvidd-48.png), pixel for pixel.
# Usage: IconCheck.py <output of xprop -notype -f _NET_WM_ICON 32c _NET_WM_ICON> <icon.png>
import struct
import sys
import zlib


def ReadPng(path):
    """(width, height, [0xAARRGGBB, ...]) of an 8-bit grey, RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG" % path)
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colorType, _, _, interlace = header
    channels = {0: 1, 2: 3, 6: 4}.get(colorType)
    if depth != 8 or channels is None or interlace:
        raise ValueError("%s: unsupported PNG layout" % path)
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upLeft = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upLeft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upLeft)
                nearest = left if pa <= pb and pa <= pc else (up if pb <= pc else upLeft)
                line[i] = (line[i] + nearest) & 0xFF
        rows.append(line)
        previous = line
    pixels = []
    for line in rows:
        for x in range(width):
            v = line[x * channels:(x + 1) * channels]
            if channels == 1:
                r = g = b = v[0]
                a = 255
            else:
                r, g, b = v[0], v[1], v[2]
                a = v[3] if channels == 4 else 255
            pixels.append(a << 24 | r << 16 | g << 8 | b)
    return width, height, pixels


def main():
    with open(sys.argv[1]) as f:
        text = f.read()
    if "=" not in text:
        print("FAIL: the window has no _NET_WM_ICON: %s" % text.strip(), file=sys.stderr)
        return 1
    values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
    width, height, pixels = ReadPng(sys.argv[2])
    if values[:2] != [width, height]:
        print("FAIL: the icon is %s, not %dx%d" % (values[:2], width, height), file=sys.stderr)
        return 1
    shown = values[2:2 + width * height]
    if shown != pixels:
        wrong = sum(1 for a, b in zip(shown, pixels) if a != b)
        print("FAIL: %d icon pixels differ from %s" % (wrong, sys.argv[2]), file=sys.stderr)
        return 1
    print("the window's icon is %s (%dx%d)" % (sys.argv[2], width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
