#!/usr/bin/env bash
# BlenderClientTest: Blender, headless, takes markvidd-render's EXR and
# 16-bit heightmap PNG as they are (see blender_client.py), for the window's
# size and a wide one.
# Usage: BlenderClientTest.sh <markvidd-render> <blender_client.py>
set -euo pipefail
RENDER=$1
CLIENT=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-blender.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Blender keeps its settings and caches under HOME: the test's folder only.
export HOME="$WORK"
failures=0

# Case <name> <markvidd-render options...>
Case() {
  local name=$1
  shift
  local size
  size=$(printf "%s\n" "$@" | { grep -A1 -x -- --size || true; } | tail -n 1)
  [ -n "$size" ] || size=573x573
  mkdir -p "$WORK/$name"
  "$RENDER" --quiet --seed 45296.5 --sea-level 0 "$@" --exr "$WORK/$name/h.exr" \
    --heightmap-png "$WORK/$name/h.png" --heights "$WORK/$name/h.f64"
  if blender -b --factory-startup --python-exit-code 1 --python "$CLIENT" -- \
    "${size%x*}" "${size#*x}" "$WORK/$name/h.exr" "$WORK/$name/h.png" "$WORK/$name/h.f64" \
    "$WORK/$name" >"$WORK/$name/log" 2>&1; then
    echo "ok: $name: $(grep '^ok:' "$WORK/$name/log")"
  else
    echo "FAIL: $name" >&2
    grep -E '^FAIL|Error' "$WORK/$name/log" >&2 || tail -n 20 "$WORK/$name/log" >&2
    failures=$((failures + 1))
  fi
}

Case window
Case wide --size 1025x600
Case square-cells --size 1100x540 --cells square

[ "$failures" -eq 0 ] || exit 1
