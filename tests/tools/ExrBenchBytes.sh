#!/bin/sh
# The writer benchmarks' bytes counter is the size of the file written: BM_Exr
# at 573 on one thread against the EXR the render tool writes for the same
# landscape (the benchmarks' seed; the heights do not depend on the sea),
# with each compression.
# Usage: ExrBenchBytes.sh BENCH RENDER
set -eu
bench=$1
render=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/exr-bench-bytes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
index=0
for compression in none zip piz; do
  options="--exr-compression $compression"
  # The default is named in no command line.
  [ "$compression" = zip ] && options=""
  # shellcheck disable=SC2086
  "$render" --quiet --seed 45296.5 --sea-level 0 --exr "$scratch/h.exr" $options
  expected=$(wc -c < "$scratch/h.exr")
  "$bench" --benchmark_filter="^BM_Exr/side:573/threads:1/compression:$index/" \
    --benchmark_min_time=0.001 --benchmark_format=json > "$scratch/bench.json"
  counted=$(sed -n 's/^ *"bytes": *\([^,]*\),*$/\1/p' "$scratch/bench.json")
  if ! awk -v c="$counted" -v e="$expected" 'BEGIN { exit !(c + 0 == e + 0) }'; then
    echo "BM_Exr ($compression) counts ${counted:-nothing} bytes for a file of $expected" >&2
    exit 1
  fi
  index=$((index + 1))
done
