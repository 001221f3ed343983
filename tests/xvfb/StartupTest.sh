#!/usr/bin/env bash
# StartupTest: the real window under Xvfb right after startup: caption, fixed
# size, icon, the picture it shows, no wake-ups while idle, and a close the
# way a window manager asks for one.
# Usage: StartupTest.sh <markvidd> <SendClose> <HeadlessStartup> <markvidd.png>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
PROGRAM=$1 SEND_CLOSE=$2 HEADLESS_STARTUP=$3 ICON_PNG=$4
CAPTION=Markvidd
SIZE=573
IDLE_SECONDS=3
IDLE_WAKEUPS=3  # a loop that polled every 50 ms would wake 60 times

StartXvfb
StartApp "$PROGRAM"
FindWindow "$CAPTION"
echo "window shown ${SHOWN_MS} ms after start"

geometry=$(xwininfo -id "$APP_WINDOW")
width=$(awk '/^ *Width:/ { print $2 }' <<<"$geometry")
height=$(awk '/^ *Height:/ { print $2 }' <<<"$geometry")
[ "$width" = "$SIZE" ] && [ "$height" = "$SIZE" ] || Fail "the window is ${width}x${height}, not ${SIZE}x${SIZE}"

# Not resizable: the size hints pin the minimum and the maximum to the size.
hints=$(xprop -id "$APP_WINDOW" WM_NORMAL_HINTS)
grep -q "minimum size: $SIZE by $SIZE" <<<"$hints" || Fail "minimum size is not ${SIZE}x${SIZE}: $hints"
grep -q "maximum size: $SIZE by $SIZE" <<<"$hints" || Fail "maximum size is not ${SIZE}x${SIZE}: $hints"
grep -q "WM_DELETE_WINDOW" <<<"$(xprop -id "$APP_WINDOW" WM_PROTOCOLS)" ||
  Fail "the window does not take WM_DELETE_WINDOW"

xprop -id "$APP_WINDOW" -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$SESSION_DIR/icon.txt"
python3 "$HERE/IconCheck.py" "$SESSION_DIR/icon.txt" "$ICON_PNG" || Fail "wrong icon"

# WaitForPicture <expected.ppm> <screenshot.ppm>: up to 5 s for the window to
# show exactly the expected picture.
WaitForPicture() {
  local attempt
  for attempt in $(seq 50); do
    Screenshot "$2"
    python3 "$HERE/SamePicture.py" "$1" "$2" >/dev/null 2>&1 && break
    sleep 0.1
  done
  python3 "$HERE/SamePicture.py" "$1" "$2"
}

# The startup screen, exactly as the headless window draws it (the window
# may be mapped a moment before Load has printed everything).
"$HEADLESS_STARTUP" "$SESSION_DIR/expected.ppm" || Fail "the headless startup failed"
WaitForPicture "$SESSION_DIR/expected.ppm" "$SESSION_DIR/startup.ppm" ||
  Fail "the window does not show its backing image"
python3 "$HERE/StartupScreenCheck.py" "$SESSION_DIR/startup.ppm" || Fail "wrong startup screen"

# Unmapped and mapped again, the window has lost its contents and must paint
# them again from the backing image when it is exposed.
timeout 5 xdotool windowunmap --sync "$APP_WINDOW" || Fail "could not unmap the window"
timeout 5 xdotool windowmap --sync "$APP_WINDOW" || Fail "could not map the window"
WaitForPicture "$SESSION_DIR/expected.ppm" "$SESSION_DIR/exposed.ppm" ||
  Fail "the window did not repaint when exposed"

# Idle with the timer off: the event loop blocks, so the process sleeps.
wakeupsBefore=$(Wakeups)
idleCpu=$(CpuPercent "$IDLE_SECONDS")
wakeups=$(($(Wakeups) - wakeupsBefore))
echo "idle: ${idleCpu}% of one core, $wakeups wake-ups in $IDLE_SECONDS s"
[ "$wakeups" -le "$IDLE_WAKEUPS" ] || Fail "the idle window woke $wakeups times in $IDLE_SECONDS s"
[ "$(ls "/proc/$APP_PID/task" | wc -l)" -eq 1 ] || Fail "the program runs more than one thread"

timeout 5 "$SEND_CLOSE" "$APP_WINDOW" || Fail "could not send WM_DELETE_WINDOW"
WaitForExit 20
[ "$APP_STATUS" -eq 0 ] || Fail "exit code $APP_STATUS after the close, not 0"
[ ! -s "$SESSION_DIR/app.log" ] || Fail "the program wrote output: $(cat "$SESSION_DIR/app.log")"
echo "closed with WM_DELETE_WINDOW, exit code 0"
