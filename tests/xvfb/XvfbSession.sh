# XvfbSession.sh: sourced by the window tests. Starts a private Xvfb on a
# display it picks itself, runs the program there, finds its window, takes
# screenshots and measures it; everything it started is stopped on exit.

set -euo pipefail

SESSION_HELPERS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-xvfb.XXXXXX")
XVFB_PID=""
XVFB_PROBLEM=""
APP_PID=""
APP_WINDOW=""
APP_START_NS=0
KEEP_SESSION_DIR=0

EndSession() {
  local status=$?
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    # A test may have stopped the program; stopped, it would never act on
    # the signal.
    kill -CONT "$APP_PID" 2>/dev/null || true
    StopProcess "$APP_PID"
  fi
  StopXvfb
  # A failed test keeps its screenshots and logs for a look.
  if [ "$status" -ne 0 ] || [ "$KEEP_SESSION_DIR" -eq 1 ]; then
    echo "session files kept in $SESSION_DIR" >&2
  else
    rm -rf "$SESSION_DIR"
  fi
}
trap EndSession EXIT

Fail() {
  echo "FAIL: $*" >&2
  if [ -s "$SESSION_DIR/app.log" ]; then
    echo "--- program output:" >&2
    cat "$SESSION_DIR/app.log" >&2
  fi
  KEEP_SESSION_DIR=1
  exit 1
}

NowNs() { date +%s%N; }

# StartXvfb [WIDTHxHEIGHTxDEPTH]: starts a private Xvfb and exports DISPLAY;
# the screen is the one given, else XVFB_SCREEN, else 1024x768x24. With
# -displayfd the server takes the first display whose socket it can bind and
# writes the number once it accepts connections; a display number is never
# chosen here. Its log says "server already running" for each display it
# finds taken and skips: no failure. A server that dies or stalls while
# starting is stopped and a fresh one started, a few times; the test fails
# with every attempt's log only if none comes up.
XVFB_ATTEMPTS=3
XVFB_START_SECONDS=20  # only a hung server takes this long
StartXvfb() {
  local screen=${1:-${XVFB_SCREEN:-1024x768x24}} attempt problems=""
  for attempt in $(seq "$XVFB_ATTEMPTS"); do
    if StartXvfbOnce "$screen" "$SESSION_DIR/xvfb-$attempt.log"; then
      return 0
    fi
    problems+=$'\n'"--- attempt $attempt: $XVFB_PROBLEM"$'\n'"$(cat "$SESSION_DIR/xvfb-$attempt.log")"
    StopXvfb
  done
  Fail "Xvfb did not start in $XVFB_ATTEMPTS attempts:$problems"
}

# StartXvfbOnce <screen> <log>: one server; sets XVFB_PID and DISPLAY, or
# XVFB_PROBLEM and returns 1.
StartXvfbOnce() {
  local numberFile="$SESSION_DIR/display" i line="" number=""
  : >"$numberFile"
  # -noreset: without it the server resets whenever its last client leaves,
  # and drops a connection that arrives at that moment: the program starting
  # just as one of the tests' xdotool calls ends could not open the display.
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$numberFile" >"$2" 2>&1 &
  XVFB_PID=$!
  for i in $(seq $((XVFB_START_SECONDS * 20))); do
    # read succeeds only on a whole line, so the number is complete.
    if read -r line <"$numberFile"; then
      number=$line
      break
    fi
    if ! kill -0 "$XVFB_PID" 2>/dev/null; then
      XVFB_PROBLEM="Xvfb ended while starting"
      return 1
    fi
    sleep 0.05
  done
  if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    XVFB_PROBLEM="no display number within $XVFB_START_SECONDS s"
    return 1
  fi
  export DISPLAY=":$number"
  if ! timeout 10 xprop -root >/dev/null 2>&1; then
    XVFB_PROBLEM="display $DISPLAY does not answer"
    return 1
  fi
  ln -sf "$(basename "$2")" "$SESSION_DIR/xvfb.log"
  return 0
}

# StopProcess <pid>: ends a child, by force if it has not ended within 5 s.
StopProcess() {
  kill "$1" 2>/dev/null || true
  local i
  for i in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

StopXvfb() {
  [ -n "$XVFB_PID" ] && StopProcess "$XVFB_PID"
  XVFB_PID=""
}

# StartApp <program> [arguments]: runs it in the background with its output
# in app.log.
StartApp() {
  APP_START_NS=$(NowNs)
  "$@" >"$SESSION_DIR/app.log" 2>&1 &
  APP_PID=$!
}

# FindWindow <caption>: waits up to 10 s for the program's window to be
# mapped; sets APP_WINDOW and SHOWN_MS, the milliseconds since StartApp.
FindWindow() {
  local i found=""
  for i in $(seq 1000); do
    found=$(timeout 5 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && break
    kill -0 "$APP_PID" 2>/dev/null || Fail "the program ended before showing its window"
    sleep 0.01
  done
  [ -n "$found" ] || Fail "no visible window captioned $1 within 10 s"
  SHOWN_MS=$((($(NowNs) - APP_START_NS) / 1000000))
  APP_WINDOW=$found
}

# Screenshot <file.ppm>: the window's contents as a binary PPM. Grabbing a
# window that vanishes meanwhile can hang, hence the timeout.
Screenshot() {
  timeout 10 import -window "$APP_WINDOW" -depth 8 "ppm:$1" || Fail "screenshot of window $APP_WINDOW failed"
}

# CpuTicks: user + system clock ticks the program has used so far.
CpuTicks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }

# Wakeups: how often the program has gone to sleep and woken again.
Wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$APP_PID/status"; }

# CpuPercent <seconds>: share of one core the program uses over that time.
CpuPercent() {
  local hz before after
  hz=$(getconf CLK_TCK)
  before=$(CpuTicks)
  sleep "$1"
  after=$(CpuTicks)
  awk -v t=$((after - before)) -v hz="$hz" -v s="$1" 'BEGIN { printf "%.2f", 100 * t / hz / s }'
}

# WaitForStartupScreen: up to 5 s for the window to show its startup screen,
# so that a click meets a started window. Fails (returns 1) if it never does.
WaitForStartupScreen() {
  local attempt
  for attempt in $(seq 50); do
    Screenshot "$SESSION_DIR/startup.ppm"
    python3 "$SESSION_HELPERS/StartupScreenCheck.py" "$SESSION_DIR/startup.ppm" >/dev/null 2>&1 &&
      return 0
    sleep 0.1
  done
  return 1
}

# EndedNs: polls every few milliseconds (up to 4 s) until the program has
# ended, then prints the time in ns; its end is seen within a poll.
EndedNs() {
  local i
  for i in $(seq 2000); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.002
  done
  NowNs
}

# WaitForExit <seconds>: waits for the program to end; sets APP_STATUS.
WaitForExit() {
  local i limit=$(($1 * 100))
  for i in $(seq "$limit"); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.01
  done
  kill -0 "$APP_PID" 2>/dev/null && Fail "the program still runs $1 s after being closed"
  APP_STATUS=0
  wait "$APP_PID" || APP_STATUS=$?
  APP_PID=""
}

for tool in Xvfb xdotool xprop xwininfo import python3; do
  command -v "$tool" >/dev/null || Fail "$tool is missing (scripts/install-deps installs it)"
done
