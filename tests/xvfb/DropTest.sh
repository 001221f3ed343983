#!/usr/bin/env bash
# DropTest: files dropped onto the real window under Xvfb, by XDND as a file
# manager drops them. A picture the render tool wrote shows exactly that
# landscape and prints the command that renders it, as --open does, also
# from a folder and name that a URI must percent-encode. A file the window
# cannot show (no landscape in it, a landscape of another size, no file at
# all) gets the same line on stderr as --open gives it, and the window goes
# on: it still shows its picture and takes the next drop. Dragged text is
# ignored, without a line. The window frees
# the strings of every drop event, dropped text's too (DropEvents).
# Usage: DropTest.sh <markvidd> <markvidd-render> <SendDrop> <DropEvents>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
source "$HERE/DesktopSession.sh"
PROGRAM=$1 RENDER=$2 SEND_DROP=$3 DROP_EVENTS=$4
CAPTION=Markvidd

StartXvfb
FIRST="$SESSION_DIR/first.png"
# A space, '%', '#' and non-ASCII letters, in the folder and in the name.
ODD_FOLDER="$SESSION_DIR/Ordner 100% #2"
SECOND="$ODD_FOLDER/Grüße, Ærø.png"
mkdir -p "$ODD_FOLDER"
"$RENDER" --quiet --seed 4711.25 --click-y 250 --png "$FIRST" || Fail "the render tool failed"
"$RENDER" --quiet --seed 80000.5 --click-y 300 --png "$SECOND" || Fail "the render tool failed"
# Files the window cannot show: text, a landscape of another size, none.
NOT_LANDSCAPE="$SESSION_DIR/not a landscape.txt"
echo "no landscape here" >"$NOT_LANDSCAPE"
OTHER_SIZE="$ODD_FOLDER/größer.png"
"$RENDER" --quiet --seed 4711.25 --click-y 250 --size 600x600 --png "$OTHER_SIZE" ||
  Fail "the render tool failed"
MISSING="$SESSION_DIR/gone.png"

# Drop <file>: drops it onto the window; the drag must end as finished.
Drop() {
  timeout 20 "$SEND_DROP" "$APP_WINDOW" "$1" || Fail "dropping $(basename "$1") failed"
}

# The pointer stays off the window, so nothing steers: a picture stands at
# offset 0.
timeout 5 xdotool mousemove 1000 700
StartProgram "$PROGRAM" --scale 1
FindWindow "$CAPTION"
# A drop before the window has its off-screen picture has nothing to show
# the landscape in; the startup screen says it is there.
WaitForStartupScreen || Fail "the window never showed its startup screen"

Drop "$FIRST"
WaitForScaledPicture "$FIRST" "$SESSION_DIR/first.ppm"
WaitForLines 1
line=$(sed -n 1p "$SESSION_DIR/app.log")
[ "$line" = "markvidd-render --seed 4711.25 --click-y 250 --png landscape.png" ] ||
  Fail "the drop of first.png printed '$line'"
echo "a dropped picture shows its landscape and prints its command"

# Each file the window cannot show: one line on stderr, the one --open
# prints for it, and the picture stays.
expected=()
for file in "$NOT_LANDSCAPE" "$OTHER_SIZE" "$MISSING"; do
  status=0
  openLine=$("$PROGRAM" --open "$file" 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 2 ] || Fail "--open $(basename "$file") ended with $status, not 2"
  expected+=("$openLine")
  Drop "$file"
  WaitForLines "${#expected[@]}" "$STDERR_LOG"
  line=$(sed -n "${#expected[@]}p" "$STDERR_LOG")
  [ "$line" = "$openLine" ] ||
    Fail "the drop of $(basename "$file") wrote '$line', --open wrote '$openLine'"
  WaitForScaledPicture "$FIRST" "$SESSION_DIR/kept.ppm"
  kill -0 "$APP_PID" 2>/dev/null || Fail "the program ended after the drop of $(basename "$file")"
  echo "a dropped $(basename "$file") gets its line on stderr; the picture stays"
done

# Text dragged from an editor: nothing to show and nothing to say (the end
# counts the lines); the picture stays.
timeout 20 "$SEND_DROP" "$APP_WINDOW" --text "$FIRST" || Fail "dragging text failed"
WaitForScaledPicture "$FIRST" "$SESSION_DIR/text.ppm"
echo "dragged text leaves the picture as it was"

Drop "$SECOND"
WaitForScaledPicture "$SECOND" "$SESSION_DIR/second.ppm"
WaitForLines 2
line=$(sed -n 2p "$SESSION_DIR/app.log")
[ "$line" = "markvidd-render --seed 80000.5 --click-y 300 --png landscape.png" ] ||
  Fail "the drop of $(basename "$SECOND") printed '$line'"
echo "the window goes on: a picture from a folder with a space, '%', '#' and non-ASCII shows"

# Ctrl+Q ends it as ever, with no more on stderr than the three lines.
TypeKeys ctrl+q
WaitForExit 5
[ "$APP_STATUS" -eq 0 ] || Fail "exit code $APP_STATUS after ctrl+q, not 0"
[ "$(cat "$STDERR_LOG")" = "$(printf '%s\n' "${expected[@]}")" ] ||
  Fail "stderr holds more than the three lines: $(cat "$STDERR_LOG")"
[ "$(wc -l <"$SESSION_DIR/app.log")" -eq 2 ] ||
  Fail "stdout holds more than the two commands: $(cat "$SESSION_DIR/app.log")"
echo "ctrl+q quit with exit code 0"

status=0
timeout 20 "$DROP_EVENTS" >"$SESSION_DIR/events.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || Fail "drop events: code $status: $(cat "$SESSION_DIR/events.log")"
echo "the strings of the drop events are freed, dropped text's too"
