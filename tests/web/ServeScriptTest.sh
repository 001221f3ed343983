#!/usr/bin/env bash
# scripts/web refuses, in one line and with exit code 2, a port that is not
# a number and a port another server holds, before building anything.
# Usage: ServeScriptTest.sh <source folder>
set -euo pipefail
ROOT=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-serve.XXXXXX")
holder=""
cleanup() {
  if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# expect_refusal <pattern> <arguments...>: exit code 2 and one line on stderr matching it.
expect_refusal() {
  local pattern=$1 code=0
  shift
  "$ROOT/scripts/web" "$@" >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" -ne 2 ] || [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q -- "$pattern" "$work/err"; then
    echo "scripts/web $*: exit $code, stderr: $(cat "$work/err")" >&2
    exit 1
  fi
}

expect_refusal "is not a port number" --port abc
expect_refusal "is not a port number" --port 70000
expect_refusal "needs a number" --port

# A port held by a server of this test's own, on a port the system picks.
python3 -u -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
print(s.getsockname()[1]); sys.stdout.flush()
import time; time.sleep(60)' >"$work/port" &
holder=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
expect_refusal "cannot serve on port $port: it is taken" --port "$port"
echo "scripts/web refuses bad and taken ports"
