#!/usr/bin/env bash
# IconsTest: the icons kept in resources/ are what resources/MakeIcons.cpp
# draws now (decoded pixels, alpha included), and so is the window icon's
# header; after a change on purpose `cmake --build build --target icons`
# writes them again. A mismatch keeps NAME_actual.png and NAME_diff.png.
# Usage: IconsTest.sh <markvidd-make-icons> <resources folder>
set -euo pipefail
MAKE_ICONS=$1 RESOURCES=$2
OUT=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-icons.XXXXXX")
failures=0
Problem() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$MAKE_ICONS" "$OUT" || { echo "FAIL: markvidd-make-icons failed" >&2; exit 1; }
for name in markvidd markvidd-32 markvidd-48 markvidd-256; do
  expected="$RESOURCES/$name.png" actual="$OUT/$name.png"
  differing=$(compare -metric AE -channel RGBA "$expected" "$actual" "$OUT/${name}_diff.png" 2>&1 || true)
  if [ "$differing" != 0 ]; then
    mv "$actual" "$OUT/${name}_actual.png"
    Problem "$name.png: $differing pixels differ from resources/ (see $OUT/${name}_actual.png, $OUT/${name}_diff.png)"
  fi
done
cmp -s "$RESOURCES/MarkviddIcon.h" "$OUT/MarkviddIcon.h" ||
  Problem "resources/MarkviddIcon.h is not what the generator writes now (see $OUT/MarkviddIcon.h)"
[ "$(identify "$OUT/markvidd.ico" | wc -l)" -eq 4 ] || Problem "markvidd.ico does not hold the four sizes"

if [ "$failures" -ne 0 ]; then
  echo "kept in $OUT; cmake --build build --target icons writes them into resources/" >&2
  exit 1
fi
rm -rf "$OUT"
echo "the icons in resources/ are the ones the generator draws"
