#!/usr/bin/env bash
# CloseDuringBuildTest: a window closed while a landscape is being built
# goes away and the program ends with code 0 soon after, without a word.
# Usage: CloseDuringBuildTest.sh <markvidd> <SendClose>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
PROGRAM=$1 SEND_CLOSE=$2
CAPTION=Markvidd
# How soon it ends is measured by bench/scroll-cpu.sh; here the limit only
# catches a program that does not end at all.
EXIT_LIMIT_SECONDS=20

# Each case starts the program afresh:
#   queued: the program is stopped while the click and the close are sent,
#     so both wait in its queue and the close is certainly read by the first
#     status text's event pump, in the middle of the build;
#   after: the close is sent right after the click, as a user would, and
#     lands wherever the build happens to be; a build that ends before the
#     close is read prints its landscape's line, and nothing else.
cases=(queued after)

StartXvfb
for name in "${cases[@]}"; do
  StartApp "$PROGRAM"
  FindWindow "$CAPTION"
  WaitForStartupScreen || true  # the close must end it either way
  timeout 5 xdotool mousemove --window "$APP_WINDOW" 572 286 || Fail "$name: xdotool could not move the pointer"

  [ "$name" = queued ] && kill -STOP "$APP_PID"
  timeout 5 xdotool mousedown 1 || Fail "$name: xdotool could not press the button"
  timeout 5 xdotool mouseup 1 || Fail "$name: xdotool could not release the button"
  timeout 5 "$SEND_CLOSE" "$APP_WINDOW" || Fail "$name: could not send WM_DELETE_WINDOW"
  closed=$(NowNs)
  [ "$name" = queued ] && kill -CONT "$APP_PID"

  ended=$(EndedNs)
  WaitForExit "$EXIT_LIMIT_SECONDS"
  elapsed=$(((ended - closed) / 1000000))
  echo "$name: exit code $APP_STATUS, $elapsed ms after the close"
  [ "$APP_STATUS" -eq 0 ] || Fail "$name: exit code $APP_STATUS after a close during the build, not 0"
  output=$(cat "$SESSION_DIR/app.log")
  landscapeLine='^markvidd-render --seed [0-9.e+-]+ --click-y 286 --png landscape\.png$'
  [ "$name" = after ] && [[ "$output" =~ $landscapeLine ]] && output=""
  [ -z "$output" ] || Fail "$name: the program wrote output: $output"
done
