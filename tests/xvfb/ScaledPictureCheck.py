#!/usr/bin/env python3
# ScaledPictureCheck: checks that a screenshot shows a picture exactly,
# scaled by a whole factor (nearest neighbour) with its top-left corner at
# (left, top) and black everywhere else. The picture may be a PNG (decoded
# by ImageMagick) or a PPM. On a mismatch writes <screenshot>_actual.ppm and
# <screenshot>_diff.ppm (white where a pixel is wrong) and names them.
# Usage: ScaledPictureCheck.py <picture> <screenshot.ppm> [--scale N] [--left L] [--top T]
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from PpmImage import PpmImage


def Decoded(path):
    if path.endswith(".ppm"):
        return PpmImage(path)
    with tempfile.TemporaryDirectory() as folder:
        ppm = os.path.join(folder, "picture.ppm")
        subprocess.run(["convert", path, "-depth", "8", "ppm:" + ppm], check=True, timeout=30)
        return PpmImage(ppm)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("picture")
    parser.add_argument("screenshot")
    parser.add_argument("--scale", type=int, default=1)
    parser.add_argument("--left", type=int, default=0)
    parser.add_argument("--top", type=int, default=0)
    args = parser.parse_args()
    picture = Decoded(args.picture)
    shot = PpmImage(args.screenshot)
    s, left, top = args.scale, args.left, args.top

    # The expected screen, row by row: picture rows repeated, black around.
    black = b"\0\0\0"
    expected = bytearray()
    for y in range(shot.height):
        py = (y - top) // s
        if not 0 <= py < picture.height:
            expected += black * shot.width
            continue
        row = picture.pixels[py * picture.width * 3:(py + 1) * picture.width * 3]
        line = bytearray()
        for x in range(shot.width):
            px = (x - left) // s
            line += row[px * 3:px * 3 + 3] if 0 <= px < picture.width else black
        expected += line
    if bytes(expected) == shot.pixels:
        print("the screen shows the picture exactly (x%d at %d,%d)" % (s, left, top))
        return 0

    actual = args.screenshot + "_actual.ppm"
    diff = args.screenshot + "_diff.ppm"
    shutil.copyfile(args.screenshot, actual)
    wrong = 0
    first = None
    out = bytearray()
    for i in range(0, len(expected), 3):
        same = expected[i:i + 3] == shot.pixels[i:i + 3]
        out += black if same else b"\xff\xff\xff"
        if not same:
            wrong += 1
            if first is None:
                first = (i // 3 % shot.width, i // 3 // shot.width, tuple(expected[i:i + 3]),
                         tuple(shot.pixels[i:i + 3]))
    with open(diff, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (shot.width, shot.height) + bytes(out))
    print("FAIL: %d pixels differ; first at (%d, %d): expected %s, shown %s; see %s and %s" %
          (wrong, first[0], first[1], first[2], first[3], actual, diff), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
