#!/usr/bin/env bash
# SendEventErrorsTest: under the program's X error handler, an event sent to
# a window that is gone meanwhile is no reason to end, any other error still
# ends the process with Xlib's message and code 1.
# Usage: SendEventErrorsTest.sh <SendEventErrors>
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/XvfbSession.sh"
SEND_EVENT_ERRORS=$1
StartXvfb

status=0
timeout 20 "$SEND_EVENT_ERRORS" lost >"$SESSION_DIR/lost.log" 2>&1 || status=$?
[ "$status" -eq 0 ] && [ ! -s "$SESSION_DIR/lost.log" ] ||
  Fail "a lost SendEvent ended the process with code $status: $(cat "$SESSION_DIR/lost.log")"

status=0
timeout 20 "$SEND_EVENT_ERRORS" other >"$SESSION_DIR/other.log" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -q "BadWindow" "$SESSION_DIR/other.log" ||
  Fail "another error gave code $status, not 1 with Xlib's message: $(cat "$SESSION_DIR/other.log")"
echo "a lost SendEvent is ignored; another error still ends the process"
