#!/usr/bin/env bash
# InstallTest: `cmake --install` with prefix /usr into a temporary DESTDIR
# puts exactly the programs, the desktop entry, the icon at the icon theme's
# sizes (each drawn for its size) and the manual pages there, and the
# installed programs run.
# Usage: InstallTest.sh <cmake> <build directory> <version>
set -euo pipefail
CMAKE=$1 BUILD=$2 VERSION=$3
ROOT=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-install.XXXXXX")
trap 'rm -rf "$ROOT"' EXIT
failures=0
Problem() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR="$ROOT" "$CMAKE" --install "$BUILD" --prefix /usr >"$ROOT.log" 2>&1 ||
  { cat "$ROOT.log" >&2; rm -f "$ROOT.log"; echo "FAIL: cmake --install failed" >&2; exit 1; }
rm -f "$ROOT.log"

expected="usr/bin/markvidd
usr/bin/markvidd-render
usr/libexec/xscreensaver/markvidd
usr/share/applications/markvidd.desktop
usr/share/doc/markvidd/changelog.gz
usr/share/doc/markvidd/copyright
usr/share/icons/hicolor/16x16/apps/markvidd.png
usr/share/icons/hicolor/256x256/apps/markvidd.png
usr/share/icons/hicolor/32x32/apps/markvidd.png
usr/share/icons/hicolor/48x48/apps/markvidd.png
usr/share/man/man1/markvidd-render.1.gz
usr/share/man/man1/markvidd.1.gz
usr/share/xscreensaver/config/markvidd.xml"
actual=$(cd "$ROOT" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
[ "$actual" = "$expected" ] ||
  Problem "installed files differ from the expected ones:"$'\n'"$(diff <(echo "$expected") <(echo "$actual") || true)"

for program in markvidd markvidd-render; do
  [ -x "$ROOT/usr/bin/$program" ] || Problem "usr/bin/$program is not executable"
done
# Run from where it was installed, it still works (a window would need a
# display, so only the render tool).
"$ROOT/usr/bin/markvidd-render" --help >/dev/null 2>&1 || Problem "the installed markvidd-render --help fails"

# Each size is the one its folder names, and drawn for that size: not the
# 16 x 16 icon enlarged (that would equal its own 16-pixel sample blown up
# again, nearest neighbour), and as installed from resources/.
for size in 16 32 48 256; do
  installed="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/markvidd.png"
  [ -f "$installed" ] || continue
  dimensions=$(identify -format '%wx%h' "$installed")
  [ "$dimensions" = "${size}x${size}" ] || Problem "the ${size}x${size} icon is $dimensions"
  [ "$size" -eq 16 ] && continue
  convert "$installed" -sample 16x16 -sample "${size}x${size}" "$ROOT.enlarged.png"
  same=$(compare -metric AE "$installed" "$ROOT.enlarged.png" null: 2>&1 || true)
  rm -f "$ROOT.enlarged.png"
  [ "${same%% *}" -gt $((size * size / 2)) ] 2>/dev/null ||
    Problem "the ${size}x${size} icon is an enlargement of a 16 x 16 one (only $same pixels differ from one)"
done

# The screen saver: a relative link to the program where xscreensaver looks
# for hacks, and settings whose options the program takes.
hack="$ROOT/usr/libexec/xscreensaver/markvidd"
[ -L "$hack" ] && [ "$(readlink "$hack")" = ../../bin/markvidd ] ||
  Problem "usr/libexec/xscreensaver/markvidd is not the link ../../bin/markvidd"
[ "$(readlink -f "$hack")" = "$(readlink -f "$ROOT/usr/bin/markvidd")" ] ||
  Problem "usr/libexec/xscreensaver/markvidd does not lead to the installed program"
settings="$ROOT/usr/share/xscreensaver/config/markvidd.xml"
if [ -f "$settings" ]; then
  arguments=$(python3 - "$settings" 2>&1 <<'PY'
import sys, xml.etree.ElementTree as tree
saver = tree.parse(sys.argv[1]).getroot()
assert saver.tag == "screensaver" and saver.get("name") == "markvidd", "not the markvidd screensaver"
print(saver.find("command").get("arg"))
seconds = saver.find("number[@id='seconds']")
print(seconds.get("arg").replace("%", seconds.get("default")))
print(saver.find("boolean[@id='fly']").get("arg-set"))
PY
  ) || Problem "markvidd.xml: $arguments"
  # What the settings dialog would start, with every option set, is a
  # command line the program takes (checked by --help after it).
  if ! env -u DISPLAY timeout 10 "$ROOT/usr/bin/markvidd" $arguments --help >/dev/null 2>&1; then
    Problem "markvidd.xml's options are not all the program's: $(echo $arguments)"
  fi
fi

desktop="$ROOT/usr/share/applications/markvidd.desktop"
grep -qx "Exec=markvidd" "$desktop" && grep -qx "Icon=markvidd" "$desktop" ||
  Problem "the desktop entry does not start markvidd with the markvidd icon"

# The manual pages, compressed as Debian keeps them, format without a
# warning and carry this build's version.
for page in markvidd markvidd-render; do
  [ -f "$ROOT/usr/share/man/man1/$page.1.gz" ] || continue
  gzip -dc "$ROOT/usr/share/man/man1/$page.1.gz" >"$ROOT/$page.1"
  file="$ROOT/$page.1"
  warnings=$(groff -man -ww -z -Tutf8 "$file" 2>&1)
  [ -z "$warnings" ] || Problem "$page.1 has formatting warnings: $warnings"
  grep -q "^\.TH .*\"Markvidd $VERSION\"" "$file" || Problem "$page.1 does not name version $VERSION"
done

# The manual pages describe what --help lists: the same options (--help
# itself may go unlisted), and for the window every key. Option names are read from the formatted page, where
# troff's \- has become a plain hyphen.
OptionNames() { grep -oE -- '--[a-z0-9]+(-[a-z0-9]+)*' | LC_ALL=C sort -u; }
for program in markvidd markvidd-render; do
  page="$ROOT/$program.1"
  [ -f "$page" ] || continue
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$ROOT/usr/bin/$program" --help 2>&1) ||
    { Problem "$program --help fails: $help"; continue; }
  text=$(groff -man -Tascii -P-c -P-b -P-u "$page" 2>/dev/null)
  missing=$(LC_ALL=C comm -23 <(OptionNames <<<"$help") <(OptionNames <<<"$text") | paste -s -d ' ')
  stale=$(LC_ALL=C comm -13 <(OptionNames <<<"$help") <(OptionNames <<<"$text") |
    { grep -vx -- --help || true; } | paste -s -d ' ')
  [ -z "$missing" ] || Problem "$program --help lists $missing, which resources/man/$program.1.in does not describe"
  [ -z "$stale" ] || Problem "resources/man/$program.1.in describes $stale, which $program --help does not list"
  # Keys: the names before the description on each line after "Keys:".
  while IFS= read -r key; do
    grep -qF -- "$key" <<<"$text" || Problem "$program --help names the key $key, which $program.1 does not"
  done < <(sed -n '/^Keys:/,$p' <<<"$help" | sed -n -E 's/^  ([^ ]([^ ]| [^ ])*)  .*/\1/p' | tr ',' '\n' |
    sed 's/^ *//' | { grep -v '^$' || true; })
done

[ "$failures" -eq 0 ] || exit 1
echo "installed: $(echo "$expected" | wc -l) files, icons and manual pages as expected"
