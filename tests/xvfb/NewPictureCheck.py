#!/usr/bin/env python3
# NewPictureCheck: checks that the second screenshot shows another landscape,
# not the first one scrolled. Scrolling only moves pixels around, so it keeps
# the count of every color: a shift under which some pixels match needs at
# least as many pixels of common colors. Two unrelated landscapes, each with
# its own random land and water colors, have few in common.
# Usage: NewPictureCheck.py <first.ppm> <second.ppm>
import sys
from collections import Counter

from PpmImage import PpmImage

# Deep water fades to black and steep land to white in every landscape;
# those say nothing about which landscape it is.
SHARED_EXTREMES = (b"\x00\x00\x00", b"\xff\xff\xff")
MAX_COMMON = 0.5  # share of the other pixels whose colors the two may share


def Colors(image):
    pixels = image.pixels
    counts = Counter(pixels[i:i + 3] for i in range(0, len(pixels), 3))
    for color in SHARED_EXTREMES:
        counts.pop(color, None)
    return counts


def main():
    a = Colors(PpmImage(sys.argv[1]))
    b = Colors(PpmImage(sys.argv[2]))
    common = sum(min(count, b[color]) for color, count in a.items())
    share = common / max(sum(a.values()), sum(b.values()), 1)
    print("the two pictures have %.1f%% of their colors in common" % (100 * share))
    if share > MAX_COMMON:
        print("FAIL: the second picture can be the first one scrolled", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
