#!/usr/bin/env bash
# NoDisplayTest: without a display the program says why in one line on
# stderr and exits with code 1, whatever the reason there is none.
# Usage: NoDisplayTest.sh <markvidd>
set -uo pipefail
PROGRAM=$1
OUT=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-nodisplay.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
PREFIX="markvidd: cannot open the window: "
failed=0

# Case name, then the environment changes that leave no display (env's
# options before its assignments).
cases=(
  "no-DISPLAY|-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER"
  "no-server|-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:65000"
  "runtime-dir-without-compositor|-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR=$OUT"
  "offscreen-asked-for|SDL_VIDEODRIVER=offscreen"
  "dummy-asked-for|SDL_VIDEODRIVER=dummy"
)

for entry in "${cases[@]}"; do
  name=${entry%%|*}
  read -r -a changes <<<"${entry#*|}"
  status=0
  # Cores are off so a crash shows as its signal, not as a file.
  (ulimit -c 0; cd "$OUT" && timeout 20 env "${changes[@]}" "$PROGRAM" >"$OUT/stdout" 2>"$OUT/stderr") || status=$?
  problem=""
  if [ "$status" -ne 1 ]; then
    problem="exit code $status, not 1"
  elif [ -s "$OUT/stdout" ]; then
    problem="wrote to stdout: $(cat "$OUT/stdout")"
  elif [ "$(wc -l <"$OUT/stderr")" -ne 1 ]; then
    problem="stderr is not one line: $(cat "$OUT/stderr")"
  elif [[ "$(cat "$OUT/stderr")" != "$PREFIX"?* ]]; then
    problem="stderr does not say why: $(cat "$OUT/stderr")"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem" >&2
    failed=1
  else
    echo "ok $name: $(cat "$OUT/stderr")"
  fi
done
exit "$failed"
