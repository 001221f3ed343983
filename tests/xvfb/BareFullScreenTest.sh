#!/usr/bin/env bash
# BareFullScreenTest: full screen on a display without a window manager,
# where nobody acts on a request for it: F11 makes the window cover the
# 1024 x 768 screen with the picture at x1 centred on black, Escape returns
# it to 573 x 573 at its place, and F11 again covers the screen again.
# Usage: BareFullScreenTest.sh <markvidd> <markvidd-render>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
source "$HERE/DesktopSession.sh"
PROGRAM=$1 RENDER=$2
SEED=45296.5 CLICK_Y=300
LEFT=225 TOP=97  # (1024 - 573) / 2 rounded down, (768 - 573) / 2 rounded down

# WindowPlace: the window's position on the screen now.
WindowPlace() {
  xwininfo -id "$APP_WINDOW" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x "," y }'
}

StartXvfb 1024x768x24
"$RENDER" --seed "$SEED" --click-y "$CLICK_Y" --png "$SESSION_DIR/tool.png" 2>/dev/null ||
  Fail "the render tool failed"
timeout 5 xdotool mousemove 1023 767  # in the corner: nothing steers
StartProgram "$PROGRAM" --seed "$SEED" --click-y "$CLICK_Y" --scale 1
FindWindow Markvidd
WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/window.ppm"
place=$(WindowPlace)

for round in 1 2; do
  TypeKeys F11
  WaitForSize 1024x768
  [ "$(WindowPlace)" = "0,0" ] || Fail "F11 ($round): the window is at $(WindowPlace), not 0,0"
  WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/full-$round.ppm" --left $LEFT --top $TOP
  echo "F11 ($round): the window covers the screen, the picture at x1 at $LEFT,$TOP"
  TypeKeys Escape
  WaitForSize 573x573
  [ "$(WindowPlace)" = "$place" ] || Fail "Escape ($round): the window is at $(WindowPlace), not $place"
  WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/back-$round.ppm"
  echo "Escape ($round): back to 573x573 at $place"
done
QuitWith ctrl+q
