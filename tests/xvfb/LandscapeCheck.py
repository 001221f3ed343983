#!/usr/bin/env python3
# LandscapeCheck: checks that a screenshot shows a landscape, not a status
# text or the startup screen: those are red on black only, a landscape has
# many colors and green or blue in a good part of its pixels.
# Usage: LandscapeCheck.py <screenshot.ppm>
import sys

from PpmImage import PpmImage

# Red text on black has at most 256 colors and never any green or blue; a
# landscape shades its two colors in hundreds of steps.
MIN_COLORS = 256
MIN_GREEN_OR_BLUE = 0.10  # share of the pixels


def main():
    image = PpmImage(sys.argv[1])
    pixels = image.pixels
    colors = set()
    greenOrBlue = 0
    for i in range(0, len(pixels), 3):
        colors.add(pixels[i:i + 3])
        if pixels[i + 1] or pixels[i + 2]:
            greenOrBlue += 1
    total = image.width * image.height
    share = greenOrBlue / total
    print("%d colors, %.1f%% of the pixels with green or blue" % (len(colors), 100 * share))
    if len(colors) < MIN_COLORS or share < MIN_GREEN_OR_BLUE:
        print("FAIL: not a landscape", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
