#!/usr/bin/env bash
# scroll-cpu.sh: measures the real window under its own Xvfb (1920 x 1080,
# with a window manager): CPU while idle before the first click, the time
# from a click to the first frame of the new landscape, CPU while the picture
# scrolls at full speed in the window and in full screen, and how soon the
# program ends when closed in the middle of a build. Prints the figures.
# Usage: bench/scroll-cpu.sh [build directory, default build]
# SCREEN_W and SCREEN_H in the environment choose another screen (full
# screen at 2560 x 1440 shows the picture at x2).
#
# The click time is taken around xdotool's button press (the press reaches
# the server somewhere in between, so both ends are printed); the frames are
# seen by WatchFrames, which grabs the window through shared memory every
# millisecond or two and stamps each new picture. CPU is the program's
# user + system time from /proc over a stretch with nothing else watching.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
PROGRAM=$BUILD/markvidd
WATCH=$BUILD/tests/xvfb/WatchFrames
SEND_CLOSE=$BUILD/tests/xvfb/SendClose
for tool in "$PROGRAM" "$WATCH" "$SEND_CLOSE"; do
  [ -x "$tool" ] || { echo "scroll-cpu.sh: $tool is missing; build with the tests on" >&2; exit 1; }
done
source "$ROOT/tests/xvfb/XvfbSession.sh"
source "$ROOT/tests/xvfb/DesktopSession.sh"

CAPTION=Markvidd
IDLE_SECONDS=10
SCROLL_SECONDS=10
CLICKS=5
WATCH_SECONDS=1.5  # per click; the first frame comes after a tenth of that

Ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }

# XvfbCpuPercent <seconds>: the same as CpuPercent, for the X server, which
# does the copying to the screen.
XvfbCpuTicks() { awk '{ print $14 + $15 }' "/proc/$XVFB_PID/stat"; }

# Median and range of numbers given one per line.
Summary() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %.1f ms (%.1f ... %.1f over %d)", m, v[1], v[NR], NR }'
}

SCREEN_W=${SCREEN_W:-1920} SCREEN_H=${SCREEN_H:-1080}
# Full screen shows the picture centred at the largest whole scale that fits.
FULL_SCALE=$((SCREEN_W / 573 < SCREEN_H / 573 ? SCREEN_W / 573 : SCREEN_H / 573))
FULL_LEFT=$(((SCREEN_W - 573 * FULL_SCALE) / 2)) FULL_TOP=$(((SCREEN_H - 573 * FULL_SCALE) / 2))

StartXvfb "${SCREEN_W}x${SCREEN_H}x24"
StartWindowManager
StartApp "$PROGRAM" --scale 1
FindWindow "$CAPTION"
sleep 1  # startup done and settled

# Idle before any click: the timer is off and the loop waits for events.
hz=$(getconf CLK_TCK)
idleCpu=$(CpuPercent "$IDLE_SECONDS")
echo "idle before the first click: ${idleCpu}% of one core over $IDLE_SECONDS s"

timeout 5 xdotool mousemove --window "$APP_WINDOW" 572 286

# Clicks: the first from the startup screen, the others while scrolling at
# full speed, whose first frame is then already moved.
: >"$SESSION_DIR/latency-start.txt"
: >"$SESSION_DIR/latency-end.txt"
for click in $(seq "$CLICKS"); do
  frames="$SESSION_DIR/frames-$click.txt"
  timeout 10 "$WATCH" "$APP_WINDOW" "$WATCH_SECONDS" >"$frames" 2>>"$SESSION_DIR/watch.log" &
  watcher=$!
  sleep 0.2
  pressing=$(NowNs)
  timeout 5 xdotool mousedown 1
  pressed=$(NowNs)
  timeout 5 xdotool mouseup 1
  wait "$watcher"
  # The picture before the click, then the first landscape with other colors.
  read -r shown first build <<<"$(awk -v t="$pressing" '
    $1 < t { before = $4; next }
    $2 == "text" { if (!textFrom) textFrom = $1; textTo = $1 }
    $2 == "landscape" && $4 != before { print $1, textFrom, textTo; exit }' "$frames")"
  [ -n "${shown:-}" ] || Fail "click $click: no new landscape within $WATCH_SECONDS s"
  Ms $((shown - pressing)) >>"$SESSION_DIR/latency-start.txt"; echo >>"$SESSION_DIR/latency-start.txt"
  Ms $((shown - pressed)) >>"$SESSION_DIR/latency-end.txt"; echo >>"$SESSION_DIR/latency-end.txt"
  texts=""
  [ -n "${first:-}" ] && texts=", status texts seen from $(Ms $((first - pressing))) to $(Ms $((build - pressing))) ms"
  echo "click $click: new landscape on the screen $(Ms $((shown - pressing))) ms after the press began ($(Ms $((shown - pressed))) ms after xdotool returned)$texts"
  if [ "$click" -eq 1 ]; then
    # Moves while building are ignored, so the speed is set afterwards.
    timeout 5 xdotool mousemove --window "$APP_WINDOW" 571 286 mousemove --window "$APP_WINDOW" 572 286
  fi
  sleep 0.3
done
sed 's/^/  /' "$SESSION_DIR/watch.log"

# Scrolling at 14.275 px per tick: how many distinct frames reach the
# screen, then CPU with nothing watching.
timeout 10 "$WATCH" "$APP_WINDOW" 2 >"$SESSION_DIR/frames-scroll.txt" 2>/dev/null
framesPerSecond=$(awk 'END { printf "%.1f", (NR - 1) / 2 }' "$SESSION_DIR/frames-scroll.txt")
wakeupsBefore=$(Wakeups)
xvfbBefore=$(XvfbCpuTicks)
scrollCpu=$(CpuPercent "$SCROLL_SECONDS")
xvfbCpu=$(awk -v t=$(($(XvfbCpuTicks) - xvfbBefore)) -v hz="$hz" -v s="$SCROLL_SECONDS" 'BEGIN { printf "%.2f", 100 * t / hz / s }')
wakeups=$(($(Wakeups) - wakeupsBefore))
echo "scrolling: $framesPerSecond new frames per second on the screen; ${scrollCpu}% of one core over $SCROLL_SECONDS s, $wakeups wake-ups; Xvfb ${xvfbCpu}%"

# The same in full screen, the pointer at the picture's right edge again.
TypeKeys F11
WaitForSize "${SCREEN_W}x${SCREEN_H}"
timeout 5 xdotool mousemove $((FULL_LEFT + 571 * FULL_SCALE)) $((FULL_TOP + 286 * FULL_SCALE)) \
  mousemove $((FULL_LEFT + 572 * FULL_SCALE)) $((FULL_TOP + 286 * FULL_SCALE))
sleep 0.5
timeout 10 "$WATCH" "$APP_WINDOW" 2 >"$SESSION_DIR/frames-full.txt" 2>/dev/null
fullFramesPerSecond=$(awk 'END { printf "%.1f", (NR - 1) / 2 }' "$SESSION_DIR/frames-full.txt")
xvfbBefore=$(XvfbCpuTicks)
fullCpu=$(CpuPercent "$SCROLL_SECONDS")
fullXvfbCpu=$(awk -v t=$(($(XvfbCpuTicks) - xvfbBefore)) -v hz="$hz" -v s="$SCROLL_SECONDS" 'BEGIN { printf "%.2f", 100 * t / hz / s }')
echo "scrolling in full screen at ${SCREEN_W}x${SCREEN_H} (x$FULL_SCALE): $fullFramesPerSecond new frames per second; ${fullCpu}% of one core over $SCROLL_SECONDS s; Xvfb ${fullXvfbCpu}%"
TypeKeys Escape
WaitForSize 573x573
timeout 5 xdotool mousemove --window "$APP_WINDOW" 572 286

# A close right after a click, in the middle of the build.
timeout 5 xdotool mousedown 1
timeout 5 xdotool mouseup 1
timeout 5 "$SEND_CLOSE" "$APP_WINDOW"
closed=$(NowNs)
ended=$(EndedNs)
WaitForExit 1
echo "closed during a build: exit code $APP_STATUS after $(Ms $((ended - closed))) ms"

echo
echo "click -> first frame of the new landscape: $(Summary <"$SESSION_DIR/latency-start.txt") from the press's start;" \
  "$(Summary <"$SESSION_DIR/latency-end.txt") from its end; target < 150 ms"
echo "CPU while scrolling: ${scrollCpu}% of one core; target < 4%"
echo "CPU while scrolling in full screen at ${SCREEN_W}x${SCREEN_H}: ${fullCpu}% of one core; target < 6%"
echo "CPU idle before the first click: ${idleCpu}% of one core; target < 0.5%"
echo "close during a build -> exit: $(Ms $((ended - closed))) ms, exit code $APP_STATUS; required < 200 ms"
