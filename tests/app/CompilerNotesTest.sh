#!/usr/bin/env bash
# CompilerNotesTest: with the options every source of the build gets, the
# compiler says nothing about a helper that takes a 32-byte vector by value
# (GCC's note on that ABI reads like a warning to a newcomer).
# Usage: CompilerNotesTest.sh <compiler> <source> <options...>
set -euo pipefail
COMPILER=$1 SOURCE=$2
shift 2
output=$("$COMPILER" -std=c++20 -O2 "$@" -c "$SOURCE" -o /dev/null 2>&1) ||
  { echo "FAIL: $SOURCE does not compile: $output" >&2; exit 1; }
[ -z "$output" ] || { echo "FAIL: the compiler printed, with options $*:"$'\n'"$output" >&2; exit 1; }
echo "no compiler output with options $*"
