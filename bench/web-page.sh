#!/usr/bin/env bash
# web-page.sh: builds the web page from scratch in a temporary folder and
# times it (the CMake tree and the page both new; Emscripten's system
# libraries come prebuilt with Debian's package), then measures the page in
# headless chromium with WebPage.mjs: the page's size, load to invitation,
# click to picture and the longest task while scrolling.
# Usage: bench/web-page.sh [clicks, default 10]
# Needs the browser tests' packages: npm ci --prefix tests/web.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-web-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# The page's own npm packages (png.js), as scripts/web installs them.
[ -d "$ROOT/app/web/node_modules" ] || npm ci --prefix "$ROOT/app/web" --no-audit --no-fund --loglevel=error

jobs=${JOBS:-$(nproc)}
start=$(date +%s.%N)
emcmake cmake -S "$ROOT" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DMARKVIDD_WEB_OUTPUT="$work/page" >/dev/null 2>&1 || { echo "web-page.sh: configuring failed" >&2; exit 1; }
cmake --build "$work/build" -j "$jobs" >/dev/null
end=$(date +%s.%N)
echo "build from scratch with -j $jobs: $(awk "BEGIN { printf \"%.1f\", $end - $start }") s"

node "$ROOT/bench/WebPage.mjs" "$work/page" "${1:-10}"
