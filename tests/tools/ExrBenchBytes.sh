#!/bin/sh
# The writer benchmarks' bytes counter is the size of the file written: BM_Exr
# at 573 on one thread against the EXR the render tool writes for the same
# landscape (the benchmarks' seed; the heights do not depend on the sea).
# Usage: ExrBenchBytes.sh BENCH RENDER
set -eu
bench=$1
render=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/exr-bench-bytes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$render" --quiet --seed 45296.5 --sea-level 0 --exr "$scratch/h.exr"
expected=$(wc -c < "$scratch/h.exr")
"$bench" --benchmark_filter='^BM_Exr/side:573/threads:1/' --benchmark_min_time=0.001 \
  --benchmark_format=json > "$scratch/bench.json"
counted=$(sed -n 's/^ *"bytes": *\([^,]*\),*$/\1/p' "$scratch/bench.json")
if ! awk -v c="$counted" -v e="$expected" 'BEGIN { exit !(c + 0 == e + 0) }'; then
  echo "BM_Exr counts ${counted:-nothing} bytes for a file of $expected" >&2
  exit 1
fi
