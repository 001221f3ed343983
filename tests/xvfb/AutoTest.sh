#!/usr/bin/env bash
# AutoTest: the self-running mode, in a window of the program's own and as a
# screen saver in a window the test made (given by --window-id, and by
# XSCREENSAVER_WINDOW with --root), and flying there with --fly. With
# --auto 2, about six seconds show
# three or more different landscapes, one line printed for each, the
# picture keeps moving, and after the first landscape no status text is ever
# on the screen. In the given window the picture sits at the window's size
# through the letterbox. SIGTERM then ends the program within 100 ms with
# exit code 0, nothing on stderr, no process and no file left, and the given
# window as it was; a given window destroyed under it ends it cleanly too.
# Usage: AutoTest.sh <markvidd> <WatchFrames> <MakeWindow>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
source "$HERE/DesktopSession.sh"
PROGRAM=$1 WATCH_FRAMES=$2 MAKE_WINDOW=$3
WATCH_SECONDS=6.5
HOST_PID=""
export TMPDIR="$SESSION_DIR/tmp"
mkdir -p "$TMPDIR"

# MakeHostWindow: a 800 x 600 window of the test's own; sets HOST_WINDOW.
MakeHostWindow() {
  "$MAKE_WINDOW" 800 600 >"$SESSION_DIR/host.txt" 2>&1 &
  HOST_PID=$!
  local i
  for i in $(seq 100); do
    HOST_WINDOW=$(head -n 1 "$SESSION_DIR/host.txt")
    [ -n "$HOST_WINDOW" ] && return 0
    sleep 0.05
  done
  Fail "MakeWindow made no window: $(cat "$SESSION_DIR/host.txt")"
}

# CheckFrames <frames file> <fly 0|1>: what WatchFrames saw. In the fly
# view every frame has colours of its own, so there the landscapes are
# counted by their lines alone.
CheckFrames() {
  awk -v lines="$(wc -l <"$SESSION_DIR/app.log")" -v fly="$2" '
    $2 == "landscape" { seen = 1; count[$4]++; if (!($4 in order)) { order[$4] = ++pictures } moves++ }
    $2 == "text" && seen { text++ }
    END {
      shown = 0
      for (c in count) if (count[c] >= 10) shown++
      if (text > 0) { print "a status text showed over the landscapes " text " times"; exit 1 }
      if (fly) shown = lines
      if (shown < 3) { print "only " shown " landscapes were shown for a while, not 3"; exit 1 }
      if (moves < 60) { print "the picture changed only " moves " times: it does not glide"; exit 1 }
      if (lines < shown) { print "only " lines " lines for " shown " landscapes"; exit 1 }
      print shown " landscapes, " moves " moving frames, no status text after the first"
    }' "$1"
}

StartXvfb 1024x768x24
timeout 5 xdotool mousemove 1023 767
for how in own window-id root fly; do
  : >"$STDERR_LOG"
  case $how in
    own)
      StartProgram "$PROGRAM" --auto 2 --scale 1
      FindWindow Markvidd
      ;;
    window-id)
      MakeHostWindow
      StartProgram "$PROGRAM" -window-id "$HOST_WINDOW" --auto 2
      APP_WINDOW=$HOST_WINDOW
      ;;
    root)
      MakeHostWindow
      XSCREENSAVER_WINDOW=$HOST_WINDOW StartProgram "$PROGRAM" -root --auto 2
      APP_WINDOW=$HOST_WINDOW
      ;;
    fly)
      MakeHostWindow
      StartProgram "$PROGRAM" --window-id "$HOST_WINDOW" --auto 2 --fly
      APP_WINDOW=$HOST_WINDOW
      ;;
  esac
  "$WATCH_FRAMES" "$APP_WINDOW" "$WATCH_SECONDS" >"$SESSION_DIR/frames-$how.txt" 2>"$SESSION_DIR/watch-$how.log" ||
    Fail "WatchFrames failed: $(cat "$SESSION_DIR/watch-$how.log")"
  verdict=$(CheckFrames "$SESSION_DIR/frames-$how.txt" "$([ "$how" = fly ] && echo 1 || echo 0)") || Fail "$how: $verdict"
  seeds=$(sed -E 's/.*--seed ([^ ]+) .*/\1/' "$SESSION_DIR/app.log" | sort -u | wc -l)
  [ "$seeds" -eq "$(wc -l <"$SESSION_DIR/app.log")" ] || Fail "$how: a seed came twice: $(cat "$SESSION_DIR/app.log")"

  if [ "$how" = window-id ] || [ "$how" = root ]; then
    # 800 x 600 holds the picture once: centred at 113,13, black around it.
    Screenshot "$SESSION_DIR/given-$how.ppm"
    python3 -c "
import sys; sys.path.insert(0, '$HERE')
from PpmImage import PpmImage
image = PpmImage('$SESSION_DIR/given-$how.ppm')
assert (image.width, image.height) == (800, 600), (image.width, image.height)
border = [(x, y) for y in range(0, 600, 7) for x in list(range(0, 113)) + list(range(686, 800))]
border += [(x, y) for x in range(0, 800, 7) for y in list(range(0, 13)) + list(range(586, 600))]
assert all(image.At(x, y) == (0, 0, 0) for x, y in border), 'the border is not black'
inside = sum(image.At(x, y) != (0, 0, 0) for y in range(13, 586, 5) for x in range(113, 686, 5))
assert inside > 1000, 'no picture in the middle'
" || Fail "$how: the picture is not letterboxed at 113,13 in the given 800x600 window"
  fi

  [ -z "$(pgrep -P "$APP_PID" || true)" ] || Fail "$how: the program has child processes"
  started=$(NowNs)
  kill -TERM "$APP_PID"
  ended=$(EndedNs)
  WaitForExit 5
  ms=$(((ended - started) / 1000000))
  [ "$APP_STATUS" -eq 0 ] || Fail "$how: exit code $APP_STATUS after SIGTERM, not 0"
  [ "$ms" -le 100 ] || Fail "$how: SIGTERM took $ms ms to end the program, more than 100"
  [ ! -s "$STDERR_LOG" ] || Fail "$how: the program wrote on stderr: $(cat "$STDERR_LOG")"
  left=$(find "$HOME" "$TMPDIR" -mindepth 1 | head -n 3)
  [ -z "$left" ] || Fail "$how: files left behind: $left"
  if [ -n "$HOST_PID" ]; then
    xwininfo -id "$HOST_WINDOW" | grep -q "IsViewable" || Fail "$how: the given window is gone or unmapped"
    StopProcess "$HOST_PID"
    HOST_PID=""
  fi
  echo "$how: $verdict; $(wc -l <"$SESSION_DIR/app.log") lines; SIGTERM ended it in $ms ms with exit code 0"
done

# A window id that names no window: one line on stderr, exit code 1.
status=0
"$PROGRAM" --window-id 0x7ffffff >"$SESSION_DIR/none.out" 2>"$SESSION_DIR/none.err" || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <"$SESSION_DIR/none.err")" -eq 1 ] &&
  grep -q "cannot draw into window 0x7ffffff" "$SESSION_DIR/none.err" ||
  Fail "--window-id of no window: exit code $status, stderr: $(cat "$SESSION_DIR/none.err")"
echo "--window-id of no window: $(cat "$SESSION_DIR/none.err")"

# A given window destroyed under the program ends it as a close does.
: >"$STDERR_LOG"
MakeHostWindow
StartProgram "$PROGRAM" --window-id "$HOST_WINDOW"
WaitForLines 1
StopProcess "$HOST_PID"
HOST_PID=""
WaitForExit 5
[ "$APP_STATUS" -eq 0 ] || Fail "exit code $APP_STATUS after the given window was destroyed, not 0"
[ ! -s "$STDERR_LOG" ] || Fail "the program wrote on stderr: $(cat "$STDERR_LOG")"
echo "the given window destroyed: the program ended with exit code 0"
