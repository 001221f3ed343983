#!/usr/bin/env bash
# render-start.sh: the whole process of a small markvidd-render run at the
# window's size (573 x 573), from exec to exit, measured by hyperfine: the
# process with its libraries alone (--help), the picture alone, the picture
# with the heights and the heightmap, and every output. With a second tool
# (for example an older build) each case runs for both, one after the other
# in the same run, and hyperfine prints how many times faster one is.
# Usage: bench/render-start.sh [build directory, default build] [runs, default 40]
#                              [another markvidd-render to compare with]
#
# The outputs go to a temporary folder that is removed at the end; every run
# replaces the files of the run before, as a user running it again would.
# The machine may be shared: the figures to quote are the ratios of one run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RUNS=${2:-40}
OTHER=${3:-}
TOOL=$BUILD/markvidd-render
[ -x "$TOOL" ] || { echo "render-start.sh: $TOOL is missing; build first" >&2; exit 1; }
[ -z "$OTHER" ] || [ -x "$OTHER" ] || { echo "render-start.sh: $OTHER is not a program" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "render-start.sh: hyperfine is missing (Debian: hyperfine)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

LANDSCAPE="--seed 45296.5 --click-y 300 --quiet"
PICTURE="--png $WORK/out.png"
THREE="$PICTURE --heights $WORK/out.f64 --heightmap-png $WORK/out.16.png"
EVERY="$THREE --r16 $WORK/out.r16 --exr $WORK/out.exr --normal-map $WORK/out.normal.png"

# Case <label> <options>: one line, this tool's median and fastest run and,
# with another tool, the same for it and the ratio of the medians. The
# median, because a shared machine adds long outliers that move the mean.
Case() {
  local label=$1 options=$2 commands=()
  commands+=("$TOOL $options")
  [ -n "$OTHER" ] && commands+=("$OTHER $options")
  hyperfine -N --warmup 5 --runs "$RUNS" --style none --export-json "$WORK/times.json" \
    "${commands[@]}" >/dev/null 2>&1 || { echo "render-start.sh: $label failed" >&2; exit 1; }
  python3 - "$label" "$WORK/times.json" <<'PY'
import json, sys
label, path = sys.argv[1], sys.argv[2]
results = json.load(open(path))["results"]
cells = [f"{r['median'] * 1000:7.2f} {r['min'] * 1000:7.2f}" for r in results]
line = f"{label:<32} " + "   ".join(cells)
if len(results) == 2:
    line += f"   {results[1]['median'] / results[0]['median']:6.2f}"
print(line)
PY
}

echo "markvidd-render at 573 x 573, $RUNS runs each, nproc $(nproc) (shared machine)"
header=$(printf '%-32s %7s %7s' case "median" "fastest")
[ -n "$OTHER" ] && header+=$(printf '   %7s %7s   %6s' "other" "fastest" "ratio")
echo "$header   (ms; ratio: other's median / this tool's)"
Case "start and libraries (--help)" "--help"
Case "picture" "$LANDSCAPE $PICTURE"
Case "picture, heights and heightmap" "$LANDSCAPE $THREE"
Case "every output" "$LANDSCAPE $EVERY"
