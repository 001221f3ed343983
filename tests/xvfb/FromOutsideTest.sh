#!/usr/bin/env bash
# FromOutsideTest: what the window's surroundings do to it. A save into a
# pictures folder whose name holds control characters prints each path on
# one line, with those characters escaped; SIGTERM, and the window destroyed
# by another client (xdotool windowclose), end the program as a close does:
# exit code 0 and nothing on stderr. The signals that end it otherwise
# (SIGHUP, SIGUSR1, ...) are caught, to remove an unfinished save's files.
# Usage: FromOutsideTest.sh <markvidd>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
source "$HERE/DesktopSession.sh"
PROGRAM=$1
SEED=45296.5 CLICK_Y=300

StartXvfb
mkdir -p "$HOME/.config"
printf 'XDG_PICTURES_DIR="$HOME/Bilder\tneu\033"\n' >"$HOME/.config/user-dirs.dirs"
# Whether the program has a handler for the signal, from its caught mask.
Catches() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$APP_PID/status")
  (((0x$mask >> ($(kill -l "$1") - 1)) & 1))
}

saved="$HOME/Bilder\\tneu\\x1b/Markvidd/markvidd-$SEED-$CLICK_Y"

for ending in windowclose SIGTERM; do
  StartProgram "$PROGRAM" --seed "$SEED" --click-y "$CLICK_Y" --scale 1
  FindWindow Markvidd
  WaitForLines 1
  for signal in HUP USR1 TERM; do
    Catches "$signal" || Fail "the window does not catch SIG$signal"
  done
  if [ "$ending" = windowclose ]; then
    TypeKeys s
    WaitForLines 3
    expected="$saved.png
$saved-height.png"
    [ "$(sed -n 2,3p "$SESSION_DIR/app.log")" = "$expected" ] ||
      Fail "the saved paths were printed as: $(sed -n 2,3p "$SESSION_DIR/app.log" | od -c)"
    [ -f "$HOME/Bilder"$'\t'"neu"$'\033'"/Markvidd/markvidd-$SEED-$CLICK_Y.png" ] ||
      Fail "no picture in the pictures folder"
    echo "the saved paths were printed escaped: $(sed -n 2p "$SESSION_DIR/app.log")"
    timeout 5 xdotool windowclose "$APP_WINDOW" || Fail "xdotool could not destroy the window"
  else
    kill -TERM "$APP_PID"
  fi
  WaitForExit 5
  [ "$APP_STATUS" -eq 0 ] || Fail "exit code $APP_STATUS after $ending, not 0: $(cat "$STDERR_LOG")"
  [ ! -s "$STDERR_LOG" ] || Fail "the program wrote on stderr after $ending: $(cat "$STDERR_LOG")"
  echo "$ending ended the program with exit code 0"
done
