#!/usr/bin/env bash
# XScreensaverTest: the program as a hack of a real xscreensaver. The daemon
# runs under Xvfb with a home of the test's own whose ~/.xscreensaver
# selects only this hack; `xscreensaver-command -activate` blanks the screen
# and the root window's screenshot shows a landscape through the letterbox
# (573 x 573 at 225,97 on the 1024 x 768 screen, black around it), and
# `-deactivate` ends the hack. xscreensaver launches no hacks for root, so
# run by root the test runs the daemon as the user nobody.
# Usage: XScreensaverTest.sh <markvidd>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
PROGRAM=$(readlink -f "$1")
for tool in xscreensaver xscreensaver-command; do
  command -v "$tool" >/dev/null || Fail "$tool is missing (scripts/install-deps installs it)"
done

SAVER_HOME="$SESSION_DIR/saver-home"
mkdir -p "$SAVER_HOME/bin"
AS_USER=()
if [ "$(id -u)" -eq 0 ]; then
  nobody=$(id -u nobody) nogroup=$(id -g nobody)
  AS_USER=(setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups)
  chmod 711 "$SESSION_DIR"
fi
XS_PID=""
# As the daemon's user, in its home.
AsSaverUser() { env HOME="$SAVER_HOME" "${AS_USER[@]}" "$@"; }

# The hack as xscreensaver starts it, through a wrapper that notes its pid.
# The program is copied beside it: the build folder may be out of the other
# user's reach.
cp "$PROGRAM" "$SAVER_HOME/bin/markvidd-program"
cat >"$SAVER_HOME/bin/markvidd" <<HACK
#!/bin/sh
echo \$\$ >>"$SAVER_HOME/hack.pids"
exec "$SAVER_HOME/bin/markvidd-program" "\$@" 2>>"$SAVER_HOME/hack.err"
HACK
chmod 755 "$SAVER_HOME/bin/markvidd"
cat >"$SAVER_HOME/.xscreensaver" <<SETTINGS
mode:		one
selected:	0
timeout:	0:30:00
lock:		False
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
programs:	$SAVER_HOME/bin/markvidd --root
SETTINGS
[ ${#AS_USER[@]} -eq 0 ] || chown -R "$nobody:$nogroup" "$SAVER_HOME"

StopSaver() {
  if [ -n "$XS_PID" ]; then
    AsSaverUser timeout 5 xscreensaver-command -exit >/dev/null 2>&1 || true
    StopProcess "$XS_PID"
    XS_PID=""
  fi
}
trap 'StopSaver; EndSession' EXIT

# ShowsLandscape <root.ppm>: the letterboxed picture, a landscape, on black.
ShowsLandscape() {
  python3 -c "
import sys; sys.path.insert(0, '$HERE')
from PpmImage import PpmImage
image = PpmImage('$1')
border = [(x, y) for y in range(0, 768, 9) for x in list(range(0, 225)) + list(range(798, 1024))]
if any(image.At(x, y) != (0, 0, 0) for x, y in border): sys.exit('the border is not black')
inside = [image.At(x, y) for y in range(97, 670, 6) for x in range(225, 798, 6)]
colored = sum(1 for r, g, b in inside if g > 40 or b > 40)
if colored < len(inside) // 10: sys.exit('no landscape: only %d of %d pixels have green or blue' % (colored, len(inside)))
"
}

StartXvfb 1024x768x24
AsSaverUser xscreensaver -no-splash -verbose >"$SESSION_DIR/xscreensaver.log" 2>&1 &
XS_PID=$!
for i in $(seq 100); do
  AsSaverUser timeout 2 xscreensaver-command -version >/dev/null 2>&1 && break
  kill -0 "$XS_PID" 2>/dev/null || Fail "xscreensaver ended: $(cat "$SESSION_DIR/xscreensaver.log")"
  sleep 0.1
done
AsSaverUser timeout 5 xscreensaver-command -activate >/dev/null || Fail "xscreensaver-command -activate failed"

verdict=""
for i in $(seq 100); do
  if [ -s "$SAVER_HOME/hack.pids" ]; then
    timeout 10 import -window root -depth 8 "ppm:$SESSION_DIR/root.ppm" || Fail "no screenshot of the root window"
    verdict=$(ShowsLandscape "$SESSION_DIR/root.ppm" 2>&1) && break
  fi
  sleep 0.1
done
[ -s "$SAVER_HOME/hack.pids" ] || Fail "xscreensaver did not start the hack: $(cat "$SESSION_DIR/xscreensaver.log")"
ShowsLandscape "$SESSION_DIR/root.ppm" || Fail "the blanked screen shows no landscape: $verdict"
hack=$(head -n 1 "$SAVER_HOME/hack.pids")
echo "-activate: the hack (pid $hack) shows a landscape on the root window"

AsSaverUser timeout 5 xscreensaver-command -deactivate >/dev/null || Fail "xscreensaver-command -deactivate failed"
for i in $(seq 100); do
  kill -0 "$hack" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$hack" 2>/dev/null && Fail "the hack still runs 5 s after -deactivate"
[ "$(wc -l <"$SAVER_HOME/hack.pids")" -eq 1 ] || Fail "xscreensaver started the hack more than once"
[ ! -s "$SAVER_HOME/hack.err" ] || Fail "the hack wrote on stderr: $(cat "$SAVER_HOME/hack.err")"
echo "-deactivate: the hack has ended"
