#!/usr/bin/env bash
# FlyViewTest: the fly view in the real window under Xvfb. V shows it, and
# its frame is exactly the render tool's --view of the pose Ctrl+C copies;
# the frames change while flying and while turning; V again shows the top
# view where it was left; a click while flying builds a new landscape, whose
# printed line renders the fly view, and the flight goes on over it.
# Usage: FlyViewTest.sh <markvidd> <markvidd-render>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
source "$HERE/DesktopSession.sh"
PROGRAM=$1 RENDER=$2
CAPTION=Markvidd
SEED=45296.5 CLICK_Y=300
LANDSCAPE_SECONDS=30
VIEW_LINE='^markvidd-render --seed [0-9.e+-]+ --click-y [0-9.e+-]+ --view view\.png --camera [^ ]+$'

PointAt() {
  timeout 5 xdotool mousemove --window "$APP_WINDOW" "$1" "$2" || Fail "xdotool could not move the pointer"
}

# Differ <a.ppm> <b.ppm>: the two screenshots are not the same picture.
Differ() { ! python3 "$HERE/SamePicture.py" "$1" "$2" >/dev/null 2>&1; }

StartXvfb
"$RENDER" --seed "$SEED" --click-y "$CLICK_Y" --png "$SESSION_DIR/top.png" 2>/dev/null ||
  Fail "the render tool failed"
# The pointer stays off the window for now: nothing steers, so the top view
# stands at offset 0 and the flight stands still.
timeout 5 xdotool mousemove 1000 700
StartProgram "$PROGRAM" --seed "$SEED" --click-y "$CLICK_Y" --scale 1
FindWindow "$CAPTION"
WaitForScaledPicture "$SESSION_DIR/top.png" "$SESSION_DIR/top.ppm"
WaitForLines 1

# V: the fly view, and the command of its frame.
TypeKeys v
sleep 0.2
TypeKeys ctrl+c
line=$(timeout 5 xclip -o -selection clipboard) || Fail "nothing on the clipboard"
[[ "$line" =~ $VIEW_LINE ]] || Fail "Ctrl+C copied '$line', not a fly view's command"
camera=${line##* }
"$RENDER" --seed "$SEED" --click-y "$CLICK_Y" --view "$SESSION_DIR/view.png" --camera "$camera" \
  --quiet || Fail "the render tool failed on --camera $camera"
WaitForScaledPicture "$SESSION_DIR/view.png" "$SESSION_DIR/fly.ppm"
echo "V shows the fly view: the render tool's --view of --camera $camera, as Ctrl+C copied"

# Flying forward, then turning: each time the frames change.
PointAt 286 40
sleep 0.3
Screenshot "$SESSION_DIR/forward-a.ppm"
sleep 0.3
Screenshot "$SESSION_DIR/forward-b.ppm"
Differ "$SESSION_DIR/forward-a.ppm" "$SESSION_DIR/forward-b.ppm" || Fail "flying forward, the frame stands still"
PointAt 560 286
sleep 0.3
Screenshot "$SESSION_DIR/turn-a.ppm"
sleep 0.3
Screenshot "$SESSION_DIR/turn-b.ppm"
Differ "$SESSION_DIR/turn-a.ppm" "$SESSION_DIR/turn-b.ppm" || Fail "turning, the frame stands still"
python3 "$HERE/LandscapeCheck.py" "$SESSION_DIR/turn-b.ppm" >/dev/null || Fail "the fly view shows no landscape"
echo "the frames change while flying and turning"

# Next to the middle the pointer hardly steers (0.025 px a tick): back in the
# top view, the picture is where it was left, a drift of a pixel or two
# aside, though the pointer flew far meanwhile.
PointAt 286 286
TypeKeys v
sleep 0.2
Screenshot "$SESSION_DIR/top-again.ppm"
python3 "$HERE/ShiftCheck.py" "$SESSION_DIR/top.ppm" "$SESSION_DIR/top-again.ppm" --max-dy 3 --max-shift 3 ||
  Fail "V again does not show the top view where it was left"
echo "V again shows the top view with its offsets kept"

# A click while flying: a new landscape, and the flight goes on over it.
TypeKeys v
sleep 0.2
Screenshot "$SESSION_DIR/before-click.ppm"
timeout 5 xdotool mousemove --window "$APP_WINDOW" 286 286 click 1 || Fail "xdotool could not click"
WaitForLines 2
line=$(sed -n 2p "$SESSION_DIR/app.log")
[[ "$line" =~ $VIEW_LINE ]] || Fail "the click in the fly view printed '$line'"
[[ "$line" != *"--seed $SEED "* ]] || Fail "the click kept the seed: $line"
deadline=$(($(NowNs) + LANDSCAPE_SECONDS * 1000000000))
until Screenshot "$SESSION_DIR/after-click.ppm" &&
  python3 "$HERE/LandscapeCheck.py" "$SESSION_DIR/after-click.ppm" >/dev/null 2>&1 &&
  python3 "$HERE/NewPictureCheck.py" "$SESSION_DIR/before-click.ppm" "$SESSION_DIR/after-click.ppm" >/dev/null 2>&1; do
  [ "$(NowNs)" -lt "$deadline" ] || Fail "no new landscape in the fly view after the click"
  sleep 0.1
done
echo "a click in the fly view built a new landscape: $line"

QuitWith ctrl+q
