#!/usr/bin/env python3
# ShiftCheck: checks that the second screenshot is the first one scrolled:
# the same picture shifted left by some dx and down by some dy, wrapping
# around at the window's edges, so that second(x, y) = first((x + dx) mod W,
# (y - dy) mod H). Finds the shift, prints it and checks it against what the
# pointer asked for.
#
# The window draws the picture as four copies edge to edge, each at its
# offset rounded half to even, so when an offset ends in exactly .5 two
# neighbouring copies land one pixel further apart (or closer) than the
# picture is wide: the columns on one side of that seam (or the rows above
# it) are then shifted by one pixel more than the rest. A screenshot pair
# that matches only that way still counts as scrolled, by the shift of the
# larger part.
# Usage: ShiftCheck.py <first.ppm> <second.ppm> [options]
#   --min-match F     share of pixels that must match under the shift
#   --max-dy N        vertical shifts searched: -N ... N
#   --max-shift N     the shift may be at most N pixels either way, in x and y
#   --step PX --ticks LO HI
#                     dx must be, within a pixel, n * PX (mod W) for some
#                     whole number of ticks n in LO ... HI
import argparse
import sys

from PpmImage import PpmImage

SAMPLE_ROWS = 24  # rows used to find candidate shifts; all rows then check them
CHUNK = 48  # rows are searched for in pieces: a seam across a row leaves whole pieces
CANDIDATES = 5


def Rows(image):
    size = image.width * 3
    return [image.pixels[y * size:(y + 1) * size] for y in range(image.height)]


def Rotated(row, dx):
    """The row shifted left by dx pixels, wrapping around."""
    dx %= len(row) // 3
    return row[3 * dx:] + row[:3 * dx]


def MatchingPixels(first, second, width, dx, dy):
    height = len(first)
    matching = 0
    for y in range(height):
        a = Rotated(first[(y - dy) % height], dx)
        b = second[y]
        if a == b:
            matching += width
        else:
            matching += sum(1 for x in range(0, 3 * width, 3) if a[x:x + 3] == b[x:x + 3])
    return matching


def FindShift(first, second, width, maxDy):
    """(dx, dy, matching pixels) of the best shift, or None."""
    height = len(first)
    votes = {}
    for k in range(SAMPLE_ROWS):
        y = k * height // SAMPLE_ROWS
        for start in range(0, width - CHUNK + 1, CHUNK):
            target = second[y][3 * start:3 * (start + CHUNK)]
            for dy in range(-maxDy, maxDy + 1):
                doubled = first[(y - dy) % height] * 2
                position = doubled.find(target)
                while 0 <= position < 3 * width:
                    if position % 3 == 0:
                        key = ((position // 3 - start) % width, dy)
                        votes[key] = votes.get(key, 0) + 1
                    position = doubled.find(target, position + 1)
    if not votes:
        return None
    candidates = sorted(votes, key=lambda key: -votes[key])[:CANDIDATES]
    scored = [(MatchingPixels(first, second, width, dx, dy), dx, dy) for dx, dy in candidates]
    matching, dx, dy = max(scored)
    return dx, dy, matching


def OneBand(extra):
    """Whether the nonzero extra shifts are all alike and lie in one run,
    counting around the edge."""
    if len({e for e in extra if e != 0}) > 1:
        return False
    return sum(1 for i in range(len(extra)) if extra[i] != 0 and extra[i - 1] == 0) <= 1


def SeamMatchingPixels(first, second, width, dx, dy):
    """Pixels that match when each column may be shifted one pixel more or
    less in x, and each row in y, as the four copies' seam does. Returns
    (matching pixels, extra x shift of each column, extra y shift of each
    row)."""
    height = len(first)
    steps = (0, -1, 1)  # the plain shift first, so that it wins a tie
    # matches[(e, f)][y][x]: whether pixel (x, y) matches the shift
    # (dx + e, dy + f).
    matches = {}
    for e in steps:
        for f in steps:
            matches[(e, f)] = [
                [a[x:x + 3] == b[x:x + 3] for x in range(0, 3 * width, 3)]
                for a, b in ((Rotated(first[(y - dy - f) % height], dx + e), second[y])
                             for y in range(height))]

    def Best(counts):
        return max(steps, key=lambda step: counts[step])

    columns = [Best({e: sum(1 for y in range(height) if any(matches[(e, f)][y][x] for f in steps))
                     for e in steps}) for x in range(width)]
    rows = [Best({f: sum(1 for x in range(width) if matches[(columns[x], f)][y][x]) for f in steps})
            for y in range(height)]
    matching = sum(1 for y in range(height) for x in range(width)
                   if matches[(columns[x], rows[y])][y][x])
    return matching, columns, rows


def Circular(d, size):
    """d as the nearest signed distance on a circle of the given size."""
    d %= size
    return d - size if d > size / 2 else d


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("first")
    parser.add_argument("second")
    parser.add_argument("--min-match", type=float, default=0.99)
    parser.add_argument("--max-dy", type=int, default=2)
    parser.add_argument("--max-shift", type=int)
    parser.add_argument("--step", type=float)
    parser.add_argument("--ticks", type=int, nargs=2)
    args = parser.parse_args()

    first = PpmImage(args.first)
    second = PpmImage(args.second)
    if (first.width, first.height) != (second.width, second.height):
        print("FAIL: sizes differ", file=sys.stderr)
        return 1
    width, height = first.width, first.height
    found = FindShift(Rows(first), Rows(second), width, args.max_dy)
    if found is None:
        print("FAIL: no row of the second screenshot is a shifted row of the first", file=sys.stderr)
        return 1
    dx, dy, matching = found
    share = matching / (width * height)
    print("shifted left by %d px (%+d), down by %d px: %.3f%% of the pixels match" %
          (dx, Circular(dx, width), dy, 100 * share))
    if share < args.min_match:
        seamMatching, columns, rows = SeamMatchingPixels(Rows(first), Rows(second), width, dx, dy)
        if OneBand(columns) and OneBand(rows) and seamMatching > matching:
            share = seamMatching / (width * height)
            print("with %d columns and %d rows one pixel off, across the four copies' seam:"
                  " %.3f%% of the pixels match" %
                  (sum(1 for c in columns if c), sum(1 for r in rows if r), 100 * share))

    failures = []
    if share < args.min_match:
        failures.append("only %.3f%% of the pixels match, not %.1f%%" % (100 * share, 100 * args.min_match))
    if args.max_shift is not None and (abs(Circular(dx, width)) > args.max_shift or abs(dy) > args.max_shift):
        failures.append("the picture moved by (%+d, %+d), more than %d px" %
                        (-Circular(dx, width), dy, args.max_shift))
    if args.step is not None:
        low, high = args.ticks
        fits = [n for n in range(low, high + 1) if abs(Circular(dx - n * args.step, width)) <= 1]
        if fits:
            print("that is %d ticks of %.3f px" % (fits[0], args.step))
        else:
            failures.append("a shift of %d px is no whole number of ticks of %.3f px in %d ... %d" %
                            (dx, args.step, low, high))
    for message in failures:
        print("FAIL: " + message, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
