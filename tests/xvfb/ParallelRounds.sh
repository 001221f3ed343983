#!/usr/bin/env bash
# ParallelRounds.sh: the window tests' check against random failures. Runs
# the Xvfb suite of two build folders at the same time, ROUNDS times, at
# ctest -j JOBS each, while a third X server is started and stopped over and
# over beside them. Prints one line per round and a summary; exits 1 if any
# suite failed, keeping the failed suites' output.
# Usage: tests/xvfb/ParallelRounds.sh <build folder> <other build folder> [rounds, default 20] [jobs, default 16]
# Both folders must be built from this source with the tests on.
set -euo pipefail
[ $# -ge 2 ] || { sed -n 's/^# Usage: //p' "$0" >&2; exit 2; }
FIRST=$(cd "$1" && pwd) SECOND=$(cd "$2" && pwd) ROUNDS=${3:-20} JOBS=${4:-16}
[ "$FIRST" != "$SECOND" ] || { echo "ParallelRounds.sh: two different build folders are needed" >&2; exit 2; }
for build in "$FIRST" "$SECOND"; do
  [ -f "$build/CTestTestfile.cmake" ] || { echo "ParallelRounds.sh: $build is no build folder" >&2; exit 2; }
done
OUT=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-rounds.XXXXXX")
STOP="$OUT/stop"
DISTURBER_PID=""

# StopDisturber: lets the X server loop below finish its last start.
StopDisturber() {
  [ -n "$DISTURBER_PID" ] || return 0
  touch "$STOP"
  wait "$DISTURBER_PID" 2>/dev/null || true
  DISTURBER_PID=""
}
trap StopDisturber EXIT

# Disturb: starts an X server (on a display of its own choosing, as the tests
# do), keeps it up for up to half a second, stops it, and again, until told
# to stop; counts the starts that came up.
Disturb() {
  local starts=0 pid number
  while [ ! -e "$STOP" ]; do
    : >"$OUT/disturber-display"
    Xvfb -displayfd 3 -nolisten tcp 3>"$OUT/disturber-display" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 100); do
      read -r number <"$OUT/disturber-display" && { starts=$((starts + 1)); break; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.02
    done
    sleep "0.$((RANDOM % 5))"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "$starts" >"$OUT/disturber-starts"
}
Disturb &
DISTURBER_PID=$!

failed=0 begun=$SECONDS
for round in $(seq "$ROUNDS"); do
  ctest --test-dir "$FIRST" -L xvfb -j "$JOBS" --output-on-failure >"$OUT/round-$round-first.log" 2>&1 &
  a=$!
  ctest --test-dir "$SECOND" -L xvfb -j "$JOBS" --output-on-failure >"$OUT/round-$round-second.log" 2>&1 &
  b=$!
  result=""
  for suite in first second; do
    pid=$a
    [ "$suite" = second ] && pid=$b
    if wait "$pid"; then
      rm -f "$OUT/round-$round-$suite.log"
      result+=" $suite passed"
    else
      failed=$((failed + 1))
      result+=" $suite FAILED ($OUT/round-$round-$suite.log)"
    fi
  done
  echo "round $round:$result"
done
StopDisturber
tests=$(ctest --test-dir "$FIRST" -N -L xvfb | awk '/^Total Tests:/ { print $3 }')
echo "$ROUNDS rounds of $tests window tests in two suites at ctest -j $JOBS each," \
  "$(cat "$OUT/disturber-starts") other X servers started meanwhile, $((SECONDS - begun)) s:" \
  "$failed of $((2 * ROUNDS)) suites failed"
if [ "$failed" -eq 0 ]; then
  rm -rf "$OUT"
else
  echo "logs of the failed suites are in $OUT" >&2
  exit 1
fi
