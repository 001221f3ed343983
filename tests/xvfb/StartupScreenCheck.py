#!/usr/bin/env python3
# StartupScreenCheck: checks a screenshot of the startup screen: black, the
# two-line red invitation centered in the middle, the red hint at the
# bottom-left. Usage: StartupScreenCheck.py <screenshot.ppm>
import sys

from PpmImage import PpmImage

SIZE = 573
# Lines are centered by their advance widths; the ink sits off that box by
# the glyphs' side bearings ("!" has a wide one: with DejaVu Sans Bold
# "börja!" inks 2.5 px left of the middle). The exact placement is checked
# against the headless rendering; this catches a line that is not centered.
CENTER_TOLERANCE = 4  # pixels
HINT_ROWS = 25  # the 12-point hint is one line of about 19 pixels
RED_INK = 128  # a pixel at least this red counts as part of a letter


def RowBands(rows):
    """Runs of consecutive row numbers: [(first, last), ...]."""
    bands = []
    for y in sorted(rows):
        if bands and y == bands[-1][1] + 1:
            bands[-1][1] = y
        else:
            bands.append([y, y])
    return [tuple(band) for band in bands]


def main():
    image = PpmImage(sys.argv[1])
    failures = []

    def Check(ok, message):
        if not ok:
            failures.append(message)

    Check((image.width, image.height) == (SIZE, SIZE),
          "screenshot is %dx%d, not %dx%d" % (image.width, image.height, SIZE, SIZE))
    width, height = image.width, image.height

    # Red text blended over black has no green or blue at all; anything else
    # is a wrong background or a stray picture.
    black = 0
    other = []
    red = {}  # row -> list of columns with red ink
    for y in range(height):
        for x in range(width):
            r, g, b = image.At(x, y)
            if g or b:
                other.append((x, y, r, g, b))
            elif r == 0:
                black += 1
            elif r >= RED_INK:
                red.setdefault(y, []).append(x)
    Check(not other, "%d pixels are neither black nor red, first %s" % (len(other), other[:3]))
    Check(black > 0.8 * width * height, "only %d of %d pixels are black" % (black, width * height))

    middle = [y for y in red if height // 4 <= y < 3 * height // 4]
    bottom = [y for y in red if y >= height - HINT_ROWS]
    stray = [y for y in red if y not in middle and y not in bottom]
    Check(not stray, "red ink outside the invitation and the hint, rows %s" % stray[:5])

    # The invitation: two lines, each centered on its own.
    lines = RowBands(middle)
    Check(len(lines) == 2, "the invitation has %d lines of ink, not 2: rows %s" % (len(lines), lines))
    for first, last in lines:
        columns = [x for y in range(first, last + 1) for x in red[y]]
        center = (min(columns) + max(columns) + 1) / 2
        Check(abs(center - width / 2) <= CENTER_TOLERANCE,
              "line in rows %d-%d is centered at x = %.1f, not %.1f" % (first, last, center, width / 2))
        print("invitation line rows %d-%d, columns %d-%d, center %.1f" %
              (first, last, min(columns), max(columns), center))
    if lines:
        blockCenter = (lines[0][0] + lines[-1][1] + 1) / 2
        Check(abs(blockCenter - height / 2) <= 20,
              "the invitation's ink is centered at y = %.1f, far from the middle" % blockCenter)

    # The hint: one line at the bottom-left, much narrower than the window.
    Check(bool(bottom), "no hint in the bottom %d rows" % HINT_ROWS)
    if bottom:
        columns = [x for y in bottom for x in red[y]]
        Check(min(columns) <= 3, "the hint starts at x = %d, not at the left edge" % min(columns))
        Check(max(columns) < width - 40, "the hint reaches x = %d, not left-aligned" % max(columns))
        print("hint rows %d-%d, columns %d-%d" % (min(bottom), max(bottom), min(columns), max(columns)))

    for message in failures:
        print("FAIL: " + message, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
