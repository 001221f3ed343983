#!/usr/bin/env bash
# ClickScrollTest: the real window under Xvfb from the first click on: the
# click builds a landscape, the pointer at the right edge scrolls it left at
# full speed, the pointer near the middle keeps it (almost) still, a second
# click builds another one, and a close ends the program.
# Usage: ClickScrollTest.sh <markvidd> <SendClose>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
PROGRAM=$1 SEND_CLOSE=$2
CAPTION=Markvidd
# From the click to a landscape on the screen: a limit against hangs only
# (bench/scroll-cpu.sh measures the time); a busy machine may take long.
LANDSCAPE_SECONDS=30
TICK_MS=50
RIGHT_EDGE_STEP=14.275  # px per tick with the pointer at x = 572 of 573

# Click <x> <y>: moves the pointer there within the window and clicks.
Click() {
  timeout 5 xdotool mousemove --window "$APP_WINDOW" "$1" "$2" click 1 || Fail "xdotool could not click"
}

# PointAt <x> <y>: moves the pointer there within the window.
PointAt() {
  timeout 5 xdotool mousemove --window "$APP_WINDOW" "$1" "$2" || Fail "xdotool could not move the pointer"
}

# WaitForLandscape <since ns> <screenshot.ppm> [<picture it must differ from>]:
# takes screenshots until one shows a landscape (another one than the given
# picture); fails once LANDSCAPE_SECONDS have passed since the click.
WaitForLandscape() {
  local since=$1 shot=$2 previous=${3:-}
  local deadline=$((since + LANDSCAPE_SECONDS * 1000000000))
  while :; do
    Screenshot "$shot"
    if python3 "$HERE/LandscapeCheck.py" "$shot" >"$SESSION_DIR/landscape.txt" 2>&1 &&
      { [ -z "$previous" ] || python3 "$HERE/NewPictureCheck.py" "$previous" "$shot" >>"$SESSION_DIR/landscape.txt" 2>&1; }; then
      break
    fi
    [ "$(NowNs)" -lt "$deadline" ] ||
      Fail "no new landscape within $LANDSCAPE_SECONDS s of the click: $(cat "$SESSION_DIR/landscape.txt")"
    sleep 0.05
  done
  echo "landscape on the screen $((($(NowNs) - since) / 1000000)) ms after the click: $(paste -s -d ';' "$SESSION_DIR/landscape.txt")"
}

StartXvfb
StartApp "$PROGRAM"
FindWindow "$CAPTION"
# A click is only meant for a window that has finished starting up.
WaitForStartupScreen || Fail "no startup screen"

# The first click, at the right edge and half-way down.
clicked=$(NowNs)
Click 572 286
WaitForLandscape "$clicked" "$SESSION_DIR/first.ppm"

# The pointer has not moved since the click, and moves made while the picture
# was being built do not count, so it is moved to give the speed.
PointAt 571 286
PointAt 572 286
sleep 0.1

# Right edge: 14.275 px per tick to the left, -0.025 px per tick up (so the
# picture creeps down by a pixel now and then). The two screenshots are taken
# a few ticks apart; each is taken some time between its command's start
# and end, which bounds the ticks in between.
beforeA=$(NowNs)
Screenshot "$SESSION_DIR/right-a.ppm"
afterA=$(NowNs)
sleep 0.15
beforeB=$(NowNs)
Screenshot "$SESSION_DIR/right-b.ppm"
afterB=$(NowNs)
# The time allows at most that many ticks; a busy machine may run fewer
# (a late timer skips the ticks it missed), never none.
fewest=1
most=$(((afterB - beforeA) / 1000000 / TICK_MS + 2))
python3 "$HERE/ShiftCheck.py" "$SESSION_DIR/right-a.ppm" "$SESSION_DIR/right-b.ppm" \
  --max-dy 1 --step "$RIGHT_EDGE_STEP" --ticks "$fewest" "$most" ||
  Fail "with the pointer at the right edge the picture does not scroll left by whole ticks"

# Next to the middle (286.5): -0.025 px per tick both ways, so in half a
# second the picture moves a quarter of a pixel, which rounds to at most one;
# if the screenshots took long, to at most what the ticks in between allow.
PointAt 286 286
sleep 0.1
beforeA=$(NowNs)
Screenshot "$SESSION_DIR/middle-a.ppm"
sleep 0.5
Screenshot "$SESSION_DIR/middle-b.ppm"
afterB=$(NowNs)
most=$(((afterB - beforeA) / 1000000 / TICK_MS + 2))
drift=$(awk -v ticks="$most" 'BEGIN { print int(ticks * 0.025) + 1 }')
python3 "$HERE/ShiftCheck.py" "$SESSION_DIR/middle-a.ppm" "$SESSION_DIR/middle-b.ppm" \
  --max-dy "$drift" --max-shift "$drift" ||
  Fail "with the pointer next to the middle the picture does not stand (nearly) still"

# A second click makes another landscape.
clicked=$(NowNs)
Click 286 286
WaitForLandscape "$clicked" "$SESSION_DIR/second.ppm" "$SESSION_DIR/middle-b.ppm"

timeout 5 "$SEND_CLOSE" "$APP_WINDOW" || Fail "could not send WM_DELETE_WINDOW"
WaitForExit 20
[ "$APP_STATUS" -eq 0 ] || Fail "exit code $APP_STATUS after the close, not 0"
# Nothing but the command line of each of the two landscapes.
[ "$(grep -c -E '^markvidd-render --seed [0-9.e+-]+ --click-y 286 --png landscape\.png$' "$SESSION_DIR/app.log")" -eq 2 ] &&
  [ "$(wc -l <"$SESSION_DIR/app.log")" -eq 2 ] ||
  Fail "the program wrote more than the two landscapes' lines: $(cat "$SESSION_DIR/app.log")"
echo "closed with WM_DELETE_WINDOW, exit code 0"
