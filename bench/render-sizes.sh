#!/usr/bin/env bash
# render-sizes.sh: wall time and peak memory of markvidd-render at 573², 2048²,
# 4096² and 8192², with every output it offers and then with the picture, the
# heights and the heightmap alone, and the size of each file.
# Usage: bench/render-sizes.sh [build directory, default build] [runs, default 3]
#                              [build directory of an earlier tool to compare with]
#
# With a third build, the targets are measured too, on all cores and on two
# (taskset -c 0,1), each figure beside its bound, the two tools run in turn
# (the machine may be shared): every output at 8192² against the earlier
# tool, --png at 8192² against the time to compress its rows at zlib level
# 1 on all cores and write them with an fsync (markvidd-bench's
# BM_PngRowsFloor8192 beside BM_StreamedPng8192), peak memory at 8192² and
# 32768² with every output, and the time per pixel at 32768² against 8192²
# with every output written into FIFOs that this script reads (the EXR,
# which needs a file it can seek in, into a file, uncompressed), the sizes
# in turn and the fastest of `runs` each.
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
BASE=${3:+$(cd "$3" && pwd)}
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

[ -n "$BASE" ] || exit 0
BASETOOL=$BASE/markvidd-render
[ -x "$BASETOOL" ] || { echo "render-sizes.sh: $BASETOOL is missing" >&2; exit 1; }

# Wall milliseconds and peak KiB of one run: Run <prefix...> -- <tool> <args...>
Run() {
  local start end
  rm -f "$WORK"/out.*
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$WORK/time" "$@" --quiet 2>"$WORK/stderr" >/dev/null ||
    { cat "$WORK/stderr" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $(cat "$WORK/time")"
}

# The fastest of RUNS for each of the given commands, run in turn.
ALL8192=(--seed 45296.5 --click-y 4096 --size 8192x8192 "${OUTPUTS[@]}")
Fastest() {  # Fastest <label> <taskset prefix...> -- <tool>: prints "ms kib"
  local best="" bestMem="" line ms mem
  shift
  # The earlier tool wrote the EXR uncompressed: so does this one here.
  for ((run = 0; run < RUNS; ++run)); do
    line=$(Run "$@" "${ALL8192[@]}")
    read -r ms mem <<<"$line"
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; bestMem=$mem; fi
  done
  echo "$best $bestMem"
}

# FIFOs for every output but the EXR, drained by wc; the run's wall time.
FifoRun() {  # FifoRun <side> <prefix...>
  local side=$1 start end pids=() option suffix pair
  shift
  local args=(--seed 45296.5 --click-y $((side / 2)) --size "${side}x${side}"
              --exr "$WORK/fifo.exr" --exr-compression none)
  rm -f "$WORK"/fifo.*
  for pair in png:png heights:f64 heightmap-png:16.png r16:r16 normal-map:normal.png; do
    option=${pair%%:*}
    suffix=${pair#*:}
    mkfifo "$WORK/fifo.$suffix"
    wc -c <"$WORK/fifo.$suffix" >"$WORK/fifo.$suffix.bytes" &
    pids+=($!)
    args+=("--$option" "$WORK/fifo.$suffix")
  done
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$WORK/time" "$@" "$TOOL" "${args[@]}" --quiet 2>"$WORK/stderr" ||
    { cat "$WORK/stderr" >&2; exit 1; }
  wait "${pids[@]}"
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $(cat "$WORK/time")"
}

Targets() {  # Targets <label> <prefix...>
  local label=$1 cores
  shift
  cores=$("$@" nproc)
  echo
  echo "targets, $label ($cores cores), fastest of $RUNS, the tools in turn"
  local new old newMs newMem oldMs oldMem
  old=$(Fastest base "$@" "$BASETOOL")
  new=$(Fastest new "$@" "$TOOL" --exr-compression none)
  read -r oldMs oldMem <<<"$old"
  read -r newMs newMem <<<"$new"
  awk -v n="$newMs" -v o="$oldMs" 'BEGIN { printf "every output 8192²: %d ms, earlier tool %d ms: %.2f x (bound 0.6)\n", n, o, n / o }'
  awk -v m="$newMem" 'BEGIN { printf "peak memory 8192², every output: %.0f MiB (bound 160)\n", m / 1024 }'
  "$@" "$BUILD/markvidd-bench" --benchmark_filter=8192 --benchmark_repetitions="$RUNS" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median/ { gsub(/"/, "", $1); t[$1] = $3 }
             END { f = t["BM_PngRowsFloor8192/real_time_median"]; s = t["BM_StreamedPng8192/real_time_median"];
                   printf "--png 8192²: %.0f ms, rows at zlib level 1 + fsync %.0f ms: %.2f x (bound 1.3)\n", s, f, s / f }'
  # The two sizes in turn, the fastest of each; the peak of the larger's runs.
  local small large sMs="" lMs="" lMem=0 ms mem
  for ((run = 0; run < RUNS; ++run)); do
    small=$(FifoRun 8192 "$@")
    large=$(FifoRun 32768 "$@")
    read -r ms mem <<<"$small"
    if [ -z "$sMs" ] || [ "$ms" -lt "$sMs" ]; then sMs=$ms; fi
    read -r ms mem <<<"$large"
    if [ -z "$lMs" ] || [ "$ms" -lt "$lMs" ]; then lMs=$ms; fi
    if [ "$mem" -gt "$lMem" ]; then lMem=$mem; fi
  done
  awk -v s="$sMs" -v l="$lMs" 'BEGIN { printf "into FIFOs: 8192² %d ms, 32768² %d ms: %.2f x the time per pixel (bound 1.25)\n", s, l, l / s / 16 }'
  awk -v m="$lMem" 'BEGIN { printf "peak memory 32768², every output: %.0f MiB (bound 400)\n", m / 1024 }'
}

Targets "all cores"
Targets "two cores" taskset -c 0,1
