#!/usr/bin/env bash
# WindowSizeTest: the real window given other sizes by the window system
# (without a window manager, as xdotool windowsize does it): larger, the
# picture stays at x1 centred on black; smaller, it is cropped around its
# centre, and a click at the window's corner builds the landscape of the
# drawing-area row under it.
# Usage: WindowSizeTest.sh <markvidd> <markvidd-render>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
source "$HERE/DesktopSession.sh"
PROGRAM=$1 RENDER=$2
SEED=45296.5 CLICK_Y=300

# Resize <width> <height>: gives the window that size and waits for it.
Resize() {
  timeout 5 xdotool windowsize "$APP_WINDOW" "$1" "$2" || Fail "xdotool could not resize the window"
  WaitForSize "$1x$2"
}

StartXvfb
"$RENDER" --seed "$SEED" --click-y "$CLICK_Y" --png "$SESSION_DIR/tool.png" 2>/dev/null ||
  Fail "the render tool failed"
timeout 5 xdotool mousemove 1000 700  # off the window: nothing steers
StartProgram "$PROGRAM" --seed "$SEED" --click-y "$CLICK_Y" --scale 1
FindWindow Markvidd
WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/window.ppm"

Resize 800 700  # borders of (800 - 573) / 2 and (700 - 573) / 2, rounded down
WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/larger.ppm" --left 113 --top 63
echo "800x700: the picture at x1 centred at 113,63"

Resize 400 300  # the middle 400 x 300 of the picture: from 87,137 (-173 / 2 and -273 / 2 rounded down)
WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/smaller.ppm" --left -87 --top -137
echo "400x300: the picture cropped around its centre"

timeout 5 xdotool mousemove --window "$APP_WINDOW" 10 10 click 1 || Fail "xdotool could not click"
WaitForLines 2
clicked=$(sed -n 2p "$SESSION_DIR/app.log" | sed -E 's/.* --click-y ([^ ]+) .*/\1/')
[ "$clicked" = 147 ] || Fail "a click at the cropped window's y 10 built click height $clicked, not 147"
echo "a click at window y 10 built the landscape of drawing-area row $clicked"
QuitWith ctrl+q
