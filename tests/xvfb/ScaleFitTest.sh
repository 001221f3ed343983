#!/usr/bin/env bash
# ScaleFitTest: --scale is lowered until the window with its frame fits the
# screen. With openbox on 1280 x 1024, --scale 2 (1146 pixels and a title
# bar) opens at x1 with the whole frame on the screen, and on 1600 x 1300 it
# keeps x2; without a window manager, 1024 x 768 takes x1 and 1600 x 1300 x2.
# Usage: ScaleFitTest.sh <markvidd>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
source "$HERE/DesktopSession.sh"
PROGRAM=$1

# FrameOnScreen <screen width> <screen height>: fails unless the window and
# the frame the window manager reports lie within the screen.
FrameOnScreen() {
  local x y w h extents left right top bottom
  read -r x y w h < <(xwininfo -id "$APP_WINDOW" | awk '
    /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print x, y, w, h }')
  extents=$(xprop -id "$APP_WINDOW" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ',')
  read -r left right top bottom <<<"${extents:-0 0 0 0}"
  [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] &&
    [ $((x + w + right)) -le "$1" ] && [ $((y + h + bottom)) -le "$2" ] ||
    Fail "the window ${w}x${h} at $x,$y with its frame ($left $right $top $bottom) is not within $1x$2"
  echo "frame $left $right $top $bottom"
}

# manager screen size
cases="openbox 1280 1024 573x573
openbox 1600 1300 1146x1146
none 1024 768 573x573
none 1600 1300 1146x1146"
while read -r manager width height size; do
  StartXvfb "${width}x${height}x24"
  [ "$manager" = openbox ] && StartWindowManager
  StartProgram "$PROGRAM" --scale 2
  FindWindow Markvidd
  WaitForSize "$size"
  frame=$(FrameOnScreen "$width" "$height")
  echo "$manager on ${width}x${height}: --scale 2 opens ${size}, $frame, all on the screen"
  QuitWith ctrl+q >/dev/null
  StopXvfb
done <<<"$cases"
