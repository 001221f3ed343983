#!/usr/bin/env bash
# render-sizes.sh: wall time and peak memory of markvidd-render at 573², 2048²,
# 4096² and 8192², with every output it offers and then with the picture, the
# heights and the heightmap alone, and the size of each file.
# Usage: bench/render-sizes.sh [build directory, default build] [runs, default 3]
#
# Each size runs `runs` times and the fastest run is printed (the machine may
# be shared; the fastest is the least disturbed). Peak memory is the maximum
# resident set size that /usr/bin/time reports. The outputs go to a temporary
# folder that is removed at the end. The click is in the middle row, so that
# land and water share every size.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RUNS=${2:-3}
TOOL=$BUILD/markvidd-render
[ -x "$TOOL" ] || { echo "render-sizes.sh: $TOOL is missing; build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "render-sizes.sh: /usr/bin/time is missing (Debian: time)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Every output the tool offers, as named by its --help.
HELP=$("$TOOL" --help)
OUTPUTS=()
for pair in png:png heights:f64 heightmap-png:16.png r16:r16 exr:exr normal-map:normal.png; do
  option=${pair%%:*}
  suffix=${pair#*:}
  if grep -q -- "--$option " <<<"$HELP"; then OUTPUTS+=("--$option" "$WORK/out.$suffix"); fi
done
QUIET=()
grep -q -- "--quiet" <<<"$HELP" && QUIET=(--quiet)

# Measure <label> <output options...>: one table.
Measure() {
  local label=$1
  shift
  local outputs=("$@")
  echo "$label: ${outputs[*]//$WORK\//}"
  printf '%-8s %8s %8s  %s\n' size "wall ms" "peak MB" "file bytes"
  for side in 573 2048 4096 8192; do
    local best="" bestMem="" run start end wall mem files f
    for ((run = 0; run < RUNS; ++run)); do
      rm -f "$WORK"/out.*
      start=$(date +%s%N)
      /usr/bin/time -f '%M' -o "$WORK/time" "$TOOL" --seed 45296.5 --click-y $((side / 2)) \
        --size "${side}x${side}" "${outputs[@]}" "${QUIET[@]}" 2>"$WORK/stderr" >/dev/null ||
        { cat "$WORK/stderr" >&2; exit 1; }
      end=$(date +%s%N)
      wall=$(((end - start) / 1000))
      read -r mem <"$WORK/time"
      if [ -z "$best" ] || [ "$wall" -lt "$best" ]; then
        best=$wall
        bestMem=$mem
      fi
    done
    files=""
    for f in "$WORK"/out.*; do files+="$(basename "$f")=$(stat -c %s "$f") "; done
    printf '%-8s %8s %8d  %s\n' "$side" "$(awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }')" \
      $((bestMem / 1024)) "$files"
  done
}

echo "markvidd-render, fastest of $RUNS runs, nproc $(nproc) (shared machine)"
Measure "every output" "${OUTPUTS[@]}"
Measure "picture, heights and heightmap" \
  --png "$WORK/out.png" --heights "$WORK/out.f64" --heightmap-png "$WORK/out.16.png"
