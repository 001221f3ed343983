#!/usr/bin/env bash
# PackageTest: the Debian package made from this build. `cpack -G DEB` into
# a temporary folder makes markvidd_VERSION_ARCH.deb; lintian finds no
# errors in it; its contents (paths, kinds, modes and link targets) are
# exactly the install tree `cmake --install --prefix /usr` makes; its
# library dependencies were found; and the programs unpacked from it with
# `dpkg-deb -x` run. Nothing is installed onto the machine.
# Usage: PackageTest.sh <cmake> <cpack> <build directory> <version>
set -euo pipefail
CMAKE=$1 CPACK=$2 BUILD=$3 VERSION=$4
WORK=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-package.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0
Problem() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for tool in dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

"$CPACK" -G DEB -B "$WORK/out" --config "$BUILD/CPackConfig.cmake" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
architecture=$(dpkg --print-architecture)
deb="$WORK/out/markvidd_${VERSION}_${architecture}.deb"
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"); cpack made: $(ls "$WORK/out")" >&2; exit 1; }

# lintian: errors fail, the rest is shown.
lintian "$deb" >"$WORK/lintian.txt" 2>&1 || true
grep -E '^E: ' "$WORK/lintian.txt" >&2 && Problem "lintian reports errors"
grep -E '^[WE]: ' "$WORK/lintian.txt" || true

# The package's tree against the install tree, entry by entry.
DESTDIR="$WORK/tree" "$CMAKE" --install "$BUILD" --prefix /usr >/dev/null
packaged=$(dpkg-deb -c "$deb" | awk '{ mode = $1; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); sub(/^\.\//, ""); sub(/\/$/, ""); print mode " " $0 }' |
  LC_ALL=C sort -k2)
# find prints a link as path and target run together; put them apart as
# dpkg-deb does.
installed=$(cd "$WORK/tree" && find . -mindepth 1 -printf '%M %P\t%l\n' |
  awk -F'\t' '{ print ($2 == "" ? $1 : $1 " -> " $2) }' | LC_ALL=C sort -k2)
[ "$packaged" = "$installed" ] ||
  Problem "the package's contents differ from the install tree (< package, > install):"$'\n'"$(diff <(echo "$packaged") <(echo "$installed") || true)"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2-2.0-0 libsdl2-ttf-2.0-0 libfontconfig1 libpng16-16 libc6; do
  grep -q "$library" <<<"$depends" || Problem "Depends does not name $library: $depends"
done

# The programs as unpacked from the package.
dpkg-deb -x "$deb" "$WORK/unpacked"
for program in usr/bin/markvidd usr/bin/markvidd-render usr/libexec/xscreensaver/markvidd; do
  name=$(basename "$program")
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$WORK/unpacked/$program" --version 2>&1) ||
    { Problem "$program --version fails: $out"; continue; }
  [ "$out" = "$name $VERSION" ] || Problem "$program --version says '$out', not '$name $VERSION'"
done

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, $(dpkg-deb -c "$deb" | grep -vc '^d') files and links as installed, lintian without errors"
