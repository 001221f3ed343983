#!/usr/bin/env bash
# fly-cpu.sh: measures the fly view in the real window under its own Xvfb
# (1920 x 1080, with a window manager), beside the top view in the same run:
# how many new frames reach the screen each second and the CPU the program
# (and Xvfb, which copies them to the screen) uses while standing still, and
# while flying forward and turning, in the 573 x 573 window and in full
# screen. Prints the figures.
# Usage: bench/fly-cpu.sh [build directory, default build]
# SCREEN_W and SCREEN_H in the environment choose another screen.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
PROGRAM=$BUILD/markvidd
WATCH=$BUILD/tests/xvfb/WatchFrames
for tool in "$PROGRAM" "$WATCH"; do
  [ -x "$tool" ] || { echo "fly-cpu.sh: $tool is missing; build with the tests on" >&2; exit 1; }
done
source "$ROOT/tests/xvfb/XvfbSession.sh"
source "$ROOT/tests/xvfb/DesktopSession.sh"

CAPTION=Markvidd
SECONDS_EACH=10
hz=$(getconf CLK_TCK)
XvfbCpuTicks() { awk '{ print $14 + $15 }' "/proc/$XVFB_PID/stat"; }

# Measure <what>: frames a second over 2 s (WatchFrames), then the
# program's and Xvfb's CPU over SECONDS_EACH with nothing watching.
Measure() {
  sleep 0.5
  timeout 10 "$WATCH" "$APP_WINDOW" 2 >"$SESSION_DIR/frames.txt" 2>/dev/null
  local fps xvfbBefore cpu xvfbCpu
  fps=$(awk 'END { printf "%.1f", (NR - 1) / 2 }' "$SESSION_DIR/frames.txt")
  xvfbBefore=$(XvfbCpuTicks)
  cpu=$(CpuPercent "$SECONDS_EACH")
  xvfbCpu=$(awk -v t=$(($(XvfbCpuTicks) - xvfbBefore)) -v hz="$hz" -v s="$SECONDS_EACH" \
    'BEGIN { printf "%.2f", 100 * t / hz / s }')
  echo "$1: $fps new frames per second on the screen; ${cpu}% of one core over $SECONDS_EACH s; Xvfb ${xvfbCpu}%"
}

SCREEN_W=${SCREEN_W:-1920} SCREEN_H=${SCREEN_H:-1080}
FULL_SCALE=$((SCREEN_W / 573 < SCREEN_H / 573 ? SCREEN_W / 573 : SCREEN_H / 573))
FULL_LEFT=$(((SCREEN_W - 573 * FULL_SCALE) / 2)) FULL_TOP=$(((SCREEN_H - 573 * FULL_SCALE) / 2))

StartXvfb "${SCREEN_W}x${SCREEN_H}x24"
StartWindowManager
# The pointer off the window first: nothing steers.
timeout 5 xdotool mousemove $((SCREEN_W - 10)) $((SCREEN_H - 10))
StartApp "$PROGRAM" --seed 45296.5 --click-y 300 --scale 1
FindWindow "$CAPTION"
sleep 1
TypeKeys v
Measure "fly view standing still"
TypeKeys v

# Forward at half speed, turning slowly right.
timeout 5 xdotool mousemove --window "$APP_WINDOW" 320 150
Measure "top view, scrolling"
TypeKeys v
Measure "fly view in the 573 x 573 window"

TypeKeys F11
WaitForSize "${SCREEN_W}x${SCREEN_H}"
timeout 5 xdotool mousemove $((FULL_LEFT + 320 * FULL_SCALE)) $((FULL_TOP + 150 * FULL_SCALE))
Measure "fly view in full screen at ${SCREEN_W}x${SCREEN_H} (x$FULL_SCALE)"
TypeKeys v
Measure "top view in full screen"
QuitWith ctrl+q
