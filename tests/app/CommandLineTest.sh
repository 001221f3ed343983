#!/usr/bin/env bash
# CommandLineTest: markvidd's --help and --version answer on stdout with exit
# code 0; a command line it cannot run gets one line on stderr and exit code
# 2. None of them opens a window: with no display at all, a program that
# tried would fail with its own message instead.
# Usage: CommandLineTest.sh <markvidd>
set -euo pipefail
PROGRAM=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-cli.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK"
failures=0

# Check <exit code> <stdout pattern> <stderr pattern> <arguments...>
Check() {
  local code=$1 out=$2 err=$3 status=0
  shift 3
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$PROGRAM" "$@" >"$WORK/out" 2>"$WORK/err" || status=$?
  local problem=""
  [ "$status" -eq "$code" ] || problem="exit code $status, not $code"
  grep -q -E -- "$out" "$WORK/out" || [ -z "$out" ] || problem="$problem; stdout lacks /$out/"
  [ -n "$out" ] || [ ! -s "$WORK/out" ] || problem="$problem; stdout not empty"
  if [ -n "$err" ]; then
    [ "$(wc -l <"$WORK/err")" -eq 1 ] && grep -q -E -- "$err" "$WORK/err" ||
      problem="$problem; stderr is not one line /$err/"
  elif [ -s "$WORK/err" ]; then
    problem="$problem; stderr not empty"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: markvidd ${*@Q}: $problem" >&2
    sed 's/^/  stdout: /' "$WORK/out" >&2
    sed 's/^/  stderr: /' "$WORK/err" >&2
    failures=$((failures + 1))
  else
    echo "ok: markvidd ${*@Q}"
  fi
}

Check 0 '^usage: markvidd .*--seed' '' --help
Check 0 'Ctrl\+Q, Ctrl\+W' '' -h
Check 0 '^markvidd [0-9]+\.[0-9]+\.[0-9]+$' '' --version
Check 2 '' "^markvidd: unknown option '--size' \(see --help\)$" --size 3
Check 2 '' "^markvidd: unexpected argument 'seed'$" seed
Check 2 '' "^markvidd: --seed: 'noon' is not a number$" --seed noon
Check 2 '' '^markvidd: missing value for --click-y$' --seed 1 --click-y
Check 2 '' '^markvidd: --click-y needs --seed' --click-y 300
Check 2 '' "^markvidd: --scale: 0 is out of range: it must be 1 ... 8$" --scale 0
# Control characters from the command line come back escaped, on one line.
Check 2 '' "^markvidd: --seed: '\\\\x1b\\[2J\\\\nx' is not a number$" --seed $'\e[2J\nx'
# A file to open is read before any window: one without a landscape of ours,
# or one the window cannot show, gets one line.
printf 'not a landscape\n' >"$WORK/notes.txt"
Check 2 '' "^markvidd: $WORK/notes.txt: holds no Markvidd landscape settings" --open "$WORK/notes.txt"
Check 2 '' "^markvidd: $WORK/gone.png: cannot read it: No such file or directory$" --open "$WORK/gone.png"
Check 2 '' '^markvidd: --open and --seed both name a landscape' --open "$WORK/notes.txt" --seed 1
# With no display, a good command line fails at the window, on stderr, exit 1.
Check 1 '' '^markvidd: cannot open the window: ' --seed 1

[ "$failures" -eq 0 ] || exit 1
