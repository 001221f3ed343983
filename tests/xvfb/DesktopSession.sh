# DesktopSession.sh: sourced after XvfbSession.sh by the tests of the
# window's keys, files and full screen. A home folder of the session's own,
# keys typed into the window, a window manager, and waiting for a picture.

# The program's home, pictures folder and settings stay in the session.
export HOME="$SESSION_DIR/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
STDERR_LOG="$SESSION_DIR/stderr.log"
WM_PID=""

# StartProgram <program> [arguments]: StartApp with stderr in its own file, so
# app.log holds exactly what the program prints on stdout.
StartProgram() {
  StartApp sh -c 'exec "$@" 2>"$0"' "$STDERR_LOG" "$@"
}

# TypeKeys <key>...: gives the window the focus and types the keys
# (xdotool's names: ctrl+c, s, F11, alt+Return, Escape).
TypeKeys() {
  timeout 5 xdotool windowfocus --sync "$APP_WINDOW" || Fail "could not focus the window"
  timeout 5 xdotool key --delay 50 "$@" || Fail "xdotool could not type $*"
}

# QuitWith <key>: types the key (ctrl+q, ctrl+w) and checks that the
# program ends as a close ends it: exit code 0 and nothing on stderr.
QuitWith() {
  TypeKeys "$1"
  WaitForExit 5
  [ "$APP_STATUS" -eq 0 ] || Fail "exit code $APP_STATUS after $1, not 0"
  [ ! -s "$STDERR_LOG" ] || Fail "the program wrote on stderr: $(cat "$STDERR_LOG")"
  echo "$1 quit with exit code 0"
}

# StartWindowManager: openbox, which full screen needs; waits until it has
# taken the screen. It ends with the X server.
StartWindowManager() {
  openbox --sm-disable >"$SESSION_DIR/openbox.log" 2>&1 &
  WM_PID=$!
  local i
  for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    kill -0 "$WM_PID" 2>/dev/null || Fail "openbox did not start: $(cat "$SESSION_DIR/openbox.log")"
    sleep 0.05
  done
  Fail "openbox did not take the screen within 5 s"
}

# WaitForScaledPicture <picture.png> <screenshot.ppm> [ScaledPictureCheck options]:
# up to 5 s for the window to show exactly that picture; fails with the
# check's report (and its _actual and _diff images) otherwise.
WaitForScaledPicture() {
  local picture=$1 shot=$2 attempt
  shift 2
  for attempt in $(seq 50); do
    Screenshot "$shot"
    python3 "$SESSION_HELPERS/ScaledPictureCheck.py" "$picture" "$shot" "$@" >/dev/null 2>&1 &&
      return 0
    sleep 0.1
  done
  python3 "$SESSION_HELPERS/ScaledPictureCheck.py" "$picture" "$shot" "$@" ||
    Fail "the window does not show $(basename "$picture")"
}

# WaitForLines <count> [log]: up to 5 s for the program to have printed that
# many lines on stdout (or into the log given, such as $STDERR_LOG).
WaitForLines() {
  local log=${2:-$SESSION_DIR/app.log} i
  for i in $(seq 100); do
    [ "$(wc -l <"$log")" -ge "$1" ] && return 0
    sleep 0.05
  done
  Fail "the program printed $(wc -l <"$log") lines into $(basename "$log"), not $1: $(cat "$log")"
}

# WindowSize: the window's width x height now.
WindowSize() {
  xwininfo -id "$APP_WINDOW" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }'
}

# WaitForSize <WxH>: up to 5 s for the window to take that size.
WaitForSize() {
  local i size=""
  for i in $(seq 100); do
    size=$(WindowSize)
    [ "$size" = "$1" ] && return 0
    sleep 0.05
  done
  Fail "the window is $size, not $1"
}

for tool in xclip openbox convert; do
  command -v "$tool" >/dev/null || Fail "$tool is missing (scripts/install-deps installs it)"
done
