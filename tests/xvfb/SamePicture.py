#!/usr/bin/env python3
# SamePicture: checks that a screenshot shows exactly the expected picture,
# pixel for pixel. Usage: SamePicture.py <expected.ppm> <screenshot.ppm>
import sys

from PpmImage import PpmImage


def main():
    expected = PpmImage(sys.argv[1])
    actual = PpmImage(sys.argv[2])
    if (expected.width, expected.height) != (actual.width, actual.height):
        print("FAIL: sizes differ: %dx%d expected, %dx%d shown" %
              (expected.width, expected.height, actual.width, actual.height), file=sys.stderr)
        return 1
    if expected.pixels == actual.pixels:
        print("the window shows the backing image exactly")
        return 0
    differing = [(x, y) for y in range(actual.height) for x in range(actual.width)
                 if expected.At(x, y) != actual.At(x, y)]
    x, y = differing[0]
    print("FAIL: %d pixels differ; first at (%d, %d): expected %s, shown %s" %
          (len(differing), x, y, expected.At(x, y), actual.At(x, y)), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
