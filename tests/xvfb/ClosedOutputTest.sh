#!/usr/bin/env bash
# ClosedOutputTest: started with stdout closed, the real window still works:
# the command line a click prints must not land in whatever the program
# opened next (the display connection), so the landscape appears and Ctrl+Q
# ends the program with exit code 0.
# Usage: ClosedOutputTest.sh <markvidd>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
source "$HERE/DesktopSession.sh"
PROGRAM=$1

StartXvfb
# StartProgram with descriptor 1 closed instead of pointed at app.log.
StartApp sh -c 'exec "$@" >&- 2>"$0"' "$STDERR_LOG" "$PROGRAM" --scale 1
FindWindow Markvidd
WaitForStartupScreen || Fail "no startup screen"
timeout 5 xdotool mousemove --window "$APP_WINDOW" 100 420 click 1 || Fail "xdotool could not click"
for attempt in $(seq 50); do
  Screenshot "$SESSION_DIR/landscape.ppm"
  python3 "$HERE/LandscapeCheck.py" "$SESSION_DIR/landscape.ppm" >"$SESSION_DIR/check.txt" 2>&1 && break
  sleep 0.1
done
python3 "$HERE/LandscapeCheck.py" "$SESSION_DIR/landscape.ppm" ||
  Fail "with stdout closed the click showed no landscape"
QuitWith ctrl+q
