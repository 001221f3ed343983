#!/usr/bin/env bash
# ReplayTest: the real window under Xvfb shows exactly the render tool's
# landscape for --seed and --click-y, copies its command with Ctrl+C, saves
# it with S (twice, never overwriting) and quits with Ctrl+Q; then, started
# with --seed alone, the first click takes that seed and prints a command
# line that renders exactly the picture on the screen, the next click takes
# the time of day again, and a
# save into a folder that cannot be made fails with one line on stderr and a
# notice, and the program goes on.
# Usage: ReplayTest.sh <markvidd> <markvidd-render>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
source "$HERE/DesktopSession.sh"
PROGRAM=$1 RENDER=$2
CAPTION=Markvidd
SEED=45296.5 CLICK_Y=300
COMMAND="markvidd-render --seed $SEED --click-y $CLICK_Y --png landscape.png"

# Same decoded samples (any PNG type and depth), as the tests read PNGs.
SameSamples() {
  cmp -s <(convert "$1" -depth 16 rgb:-) <(convert "$2" -depth 16 rgb:-)
}

StartXvfb
"$RENDER" --seed "$SEED" --click-y "$CLICK_Y" --png "$SESSION_DIR/tool.png" \
  --heightmap-png "$SESSION_DIR/tool-height.png" 2>/dev/null || Fail "the render tool failed"

# The pointer stays off the window, so nothing steers: the picture stands at
# offset 0.
timeout 5 xdotool mousemove 1000 700
StartProgram "$PROGRAM" --seed "$SEED" --click-y "$CLICK_Y" --scale 1
FindWindow "$CAPTION"
WaitForScaledPicture "$SESSION_DIR/tool.png" "$SESSION_DIR/replay.ppm"
echo "--seed $SEED --click-y $CLICK_Y shows the render tool's picture"
WaitForLines 1
[ "$(sed -n 1p "$SESSION_DIR/app.log")" = "$COMMAND" ] ||
  Fail "the startup landscape printed '$(sed -n 1p "$SESSION_DIR/app.log")', not '$COMMAND'"

TypeKeys ctrl+c
copied=$(timeout 5 xclip -o -selection clipboard) || Fail "nothing on the clipboard"
[ "$copied" = "$COMMAND" ] || Fail "Ctrl+C copied '$copied', not '$COMMAND'"
echo "Ctrl+C copied: $copied"

# S twice: two pairs of files, the second under new names.
saved="$HOME/Pictures/Markvidd"
TypeKeys s
WaitForLines 3
TypeKeys s
WaitForLines 5
expected="$COMMAND
$saved/markvidd-$SEED-$CLICK_Y.png
$saved/markvidd-$SEED-$CLICK_Y-height.png
$saved/markvidd-$SEED-$CLICK_Y-2.png
$saved/markvidd-$SEED-$CLICK_Y-2-height.png"
[ "$(cat "$SESSION_DIR/app.log")" = "$expected" ] ||
  Fail "stdout after two saves is not the paths: $(cat "$SESSION_DIR/app.log")"
for stem in "markvidd-$SEED-$CLICK_Y" "markvidd-$SEED-$CLICK_Y-2"; do
  SameSamples "$saved/$stem.png" "$SESSION_DIR/tool.png" || Fail "$stem.png is not the tool's picture"
  SameSamples "$saved/$stem-height.png" "$SESSION_DIR/tool-height.png" ||
    Fail "$stem-height.png is not the tool's heightmap"
done
[ "$(ls "$saved" | wc -l)" -eq 4 ] || Fail "the save folder holds more than the four files: $(ls "$saved")"
echo "S saved the tool's picture and heightmap twice, the second time as -2"

QuitWith ctrl+q

# A click from the startup screen (pointer moves before it are ignored, and
# none come after it, so the new picture stands at offset 0). The pictures
# folder of this run lies under a file, so it cannot be made.
: >"$HOME/blocked"
mkdir -p "$SESSION_DIR/config"
echo 'XDG_PICTURES_DIR="$HOME/blocked/Bilder"' >"$SESSION_DIR/config/user-dirs.dirs"
# --seed alone: the first click takes that seed, later ones the time of day.
NEXT_SEED=1234.5
XDG_CONFIG_HOME="$SESSION_DIR/config" StartProgram "$PROGRAM" --seed "$NEXT_SEED" --scale 1
FindWindow "$CAPTION"
WaitForStartupScreen || Fail "no startup screen"
timeout 5 xdotool mousemove --window "$APP_WINDOW" 100 420 click 1 || Fail "xdotool could not click"
WaitForLines 1
line=$(sed -n 1p "$SESSION_DIR/app.log")
[ "$line" = "markvidd-render --seed $NEXT_SEED --click-y 420 --png landscape.png" ] ||
  Fail "the first click after --seed $NEXT_SEED printed '$line'"
read -r -a replay <<<"${line/#markvidd-render/$RENDER}"
"${replay[@]/#landscape.png/$SESSION_DIR/clicked.png}" 2>/dev/null || Fail "the printed command failed: $line"
WaitForScaledPicture "$SESSION_DIR/clicked.png" "$SESSION_DIR/clicked.ppm"
echo "the click printed '$line', which renders exactly the picture on the screen"

# The failed save: one line on stderr, the notice over the picture's bottom
# rows only, the picture alone again after about two seconds.
TypeKeys s
for i in $(seq 100); do [ -s "$STDERR_LOG" ] && break; sleep 0.05; done
[ "$(wc -l <"$STDERR_LOG")" -eq 1 ] && grep -q "^markvidd: cannot save the landscape: .*$HOME/blocked" "$STDERR_LOG" ||
  Fail "a failed save did not say so in one line: $(cat "$STDERR_LOG")"
# The notice is drawn at the timer's next tick, which may come after the
# line: up to 5 s for the screen to differ from the picture.
for attempt in $(seq 50); do
  Screenshot "$SESSION_DIR/failed.ppm"
  python3 "$HERE/ScaledPictureCheck.py" "$SESSION_DIR/clicked.png" "$SESSION_DIR/failed.ppm" >/dev/null 2>&1 ||
    break
  sleep 0.1
done
python3 "$HERE/ScaledPictureCheck.py" "$SESSION_DIR/clicked.png" "$SESSION_DIR/failed.ppm" >/dev/null 2>&1 &&
  Fail "no failure notice on the screen"
convert "$SESSION_DIR/failed.ppm" -crop 573x540+0+0 +repage "ppm:$SESSION_DIR/failed-top.ppm"
convert "$SESSION_DIR/clicked.png" -crop 573x540+0+0 +repage "ppm:$SESSION_DIR/clicked-top.ppm"
python3 "$HERE/ScaledPictureCheck.py" "$SESSION_DIR/clicked-top.ppm" "$SESSION_DIR/failed-top.ppm" >/dev/null ||
  Fail "the failure notice covers more than the bottom rows"
sleep 2
WaitForScaledPicture "$SESSION_DIR/clicked.png" "$SESSION_DIR/after-notice.ppm"
[ "$(wc -l <"$SESSION_DIR/app.log")" -eq 1 ] || Fail "a failed save printed paths: $(cat "$SESSION_DIR/app.log")"
echo "a failed save: $(cat "$STDERR_LOG")"

timeout 5 xdotool mousemove --window "$APP_WINDOW" 100 100 click 1 || Fail "xdotool could not click"
WaitForLines 2
second=$(sed -n 2p "$SESSION_DIR/app.log")
[[ "$second" =~ ^markvidd-render\ --seed\ [0-9.e+-]+\ --click-y\ 100\ --png\ landscape\.png$ ]] &&
  [[ "$second" != *"--seed $NEXT_SEED "* ]] || Fail "the second click printed '$second'"
echo "the next click took the time of day again: $second"
TypeKeys ctrl+q
WaitForExit 5
[ "$APP_STATUS" -eq 0 ] || Fail "exit code $APP_STATUS after a failed save and Ctrl+Q, not 0"
