#!/usr/bin/env bash
# Builds the web page and runs the fly view's browser tests on it.
# Usage: FlyPageTest.sh <source folder> <markvidd-render>
set -euo pipefail
ROOT=$1 TOOL=$2
HERE=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$HERE/node_modules/puppeteer-core" ] || [ ! -d "$HERE/node_modules/pngjs" ]; then
  echo "skipped: the browser tests' packages are not installed (npm ci --prefix tests/web)"
  exit 77
fi
"$ROOT/scripts/web" --build-only
node "$HERE/FlyPageTest.mjs" "$ROOT/build-web" "$TOOL" "$ROOT/tests/view/fly-reference.png"
