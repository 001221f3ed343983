#!/usr/bin/env bash
# FullScreenTest: the real window on a 1600 x 1300 screen with a window
# manager: F11 gives a full-screen window with the picture at x2 (each 2 x 2
# block one pixel of the render tool's picture) centred on black, Escape
# returns to the window, Alt+Enter goes back, and clicks at known screen
# points build landscapes of the mapped heights, in the picture and in the
# border. Ctrl+W quits. Before that, a desktop set to 192 dpi (Xft.dpi)
# opens the window at x2 unless --scale says otherwise.
# Usage: FullScreenTest.sh <markvidd> <markvidd-render>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
source "$HERE/DesktopSession.sh"
PROGRAM=$1 RENDER=$2
CAPTION=Markvidd
SEED=45296.5 CLICK_Y=300
SCREEN_W=1600 SCREEN_H=1300
SCALE=2 LEFT=227 TOP=77  # (1600 - 2 * 573) / 2, (1300 - 2 * 573) / 2

# ClickAt <screen x> <screen y> <lines before>: clicks there and waits for
# the landscape's line; prints its click height.
ClickAt() {
  timeout 5 xdotool mousemove "$1" "$2" click 1 || Fail "xdotool could not click"
  WaitForLines $(($3 + 1))
  sed -n "$(($3 + 1))p" "$SESSION_DIR/app.log" | sed -E 's/.* --click-y ([^ ]+) .*/\1/'
}

StartXvfb "${SCREEN_W}x${SCREEN_H}x24"
StartWindowManager
"$RENDER" --seed "$SEED" --click-y "$CLICK_Y" --png "$SESSION_DIR/tool.png" 2>/dev/null ||
  Fail "the render tool failed"

# The pointer waits in the corner, which full screen puts in the border, so
# nothing steers and the picture stands at offset 0.
timeout 5 xdotool mousemove $((SCREEN_W - 1)) $((SCREEN_H - 1))

# The density a desktop sets for 2x scaling, read as the program starts.
timeout 5 xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.dpi:\t192\n' ||
  Fail "could not set Xft.dpi"
StartProgram "$PROGRAM" --seed "$SEED" --click-y "$CLICK_Y"
FindWindow "$CAPTION"
WaitForSize 1146x1146
WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/dense.ppm" --scale 2
TypeKeys ctrl+q
WaitForExit 5
echo "Xft.dpi 192: the window opens at 1146x1146 with the picture at x2"

# From here on --scale 1 overrides the density.
StartProgram "$PROGRAM" --seed "$SEED" --click-y "$CLICK_Y" --scale 1
FindWindow "$CAPTION"
WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/window.ppm"

TypeKeys F11
WaitForSize "${SCREEN_W}x${SCREEN_H}"
WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/full.ppm" --scale $SCALE --left $LEFT --top $TOP
echo "F11: full screen ${SCREEN_W}x${SCREEN_H}, the tool's picture at x$SCALE at $LEFT,$TOP on black"

# Back in the window, the pointer is outside it, so nothing steers.
TypeKeys Escape
WaitForSize 573x573
WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/back.ppm"
echo "Escape: back to the 573x573 window"

TypeKeys alt+Return
WaitForSize "${SCREEN_W}x${SCREEN_H}"
# The drawing-area pixel (150, 300) is the 2 x 2 block from (527, 677).
inside=$(ClickAt $((LEFT + 150 * SCALE + 1)) $((TOP + 300 * SCALE + 1)) 1)
[ "$inside" = 300 ] || Fail "a click on the block of row 300 built a landscape at click height $inside"
# In the border above the picture: row (20 - 77) / 2, rounded down, is -29.
border=$(ClickAt 100 20 2)
[ "$border" = -29 ] || Fail "a click in the border at screen y 20 built one at click height $border, not -29"
echo "Alt+Enter: full screen again; clicks at screen y $((TOP + 601)) and 20 built click heights $inside and $border"

QuitWith ctrl+w
