#!/usr/bin/env bash
# screensaver-cpu.sh: the screen saver's cost on its own Xvfb (1920 x 1080,
# no window manager, as xscreensaver's blanked screen is): the program runs
# as xscreensaver starts it (--root) over the whole screen, gliding and then
# flying, and the CPU of the program and of the X server (which does the
# copying to the screen) is measured over a stretch, as shares of one core.
# Usage: bench/screensaver-cpu.sh [build directory, default build]
# SCREEN_W, SCREEN_H and MEASURE_SECONDS (of each stretch) in the environment change
# them.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
PROGRAM=$BUILD/markvidd
[ -x "$PROGRAM" ] || { echo "screensaver-cpu.sh: $PROGRAM is missing; build first" >&2; exit 1; }
source "$ROOT/tests/xvfb/XvfbSession.sh"

SCREEN_W=${SCREEN_W:-1920} SCREEN_H=${SCREEN_H:-1080} SECONDS_EACH=${MEASURE_SECONDS:-10}
XvfbCpuTicks() { awk '{ print $14 + $15 }' "/proc/$XVFB_PID/stat"; }
Percent() { awk -v t="$1" -v hz="$(getconf CLK_TCK)" -v s="$SECONDS_EACH" 'BEGIN { printf "%.1f%%", 100 * t / hz / s }'; }

StartXvfb "${SCREEN_W}x${SCREEN_H}x24"
echo "screen ${SCREEN_W}x${SCREEN_H} under Xvfb, $(nproc) cores, ${SECONDS_EACH} s each"
for mode in glide fly; do
  extra=()
  [ "$mode" = fly ] && extra=(--fly)
  StartApp "$PROGRAM" --root --auto 30 "${extra[@]}"
  sleep 2  # the first landscape built and settled
  before=$(CpuTicks) xBefore=$(XvfbCpuTicks)
  sleep "$SECONDS_EACH"
  after=$(CpuTicks) xAfter=$(XvfbCpuTicks)
  echo "$mode: the program $(Percent $((after - before))) of a core, the X server $(Percent $((xAfter - xBefore)))"
  StopProcess "$APP_PID"
  APP_PID=""
done
