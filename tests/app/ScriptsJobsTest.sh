#!/usr/bin/env bash
# ScriptsJobsTest: scripts/build, scripts/run and scripts/test build and test
# on JOBS parallel jobs, and on every core without it. The scripts run from a
# copy of the folder, with cmake, ctest, npm, the dependency installer and the
# program replaced by stand-ins that note how they were called.
# Usage: ScriptsJobsTest.sh <source folder>
set -euo pipefail
SOURCE=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/markvidd-scripts.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
CALLS="$WORK/calls"
export CALLS

mkdir -p "$WORK/copy/scripts" "$WORK/copy/build" "$WORK/bin"
cp "$SOURCE/scripts/build" "$SOURCE/scripts/run" "$SOURCE/scripts/test" "$WORK/copy/scripts/"
cat >"$WORK/bin/stand-in" <<'STAND_IN'
#!/usr/bin/env bash
echo "$(basename "$0") JOBS=${JOBS-} $*" >>"$CALLS"
STAND_IN
chmod +x "$WORK/bin/stand-in"
for name in cmake ctest npm; do ln -s stand-in "$WORK/bin/$name"; done
cp "$WORK/bin/stand-in" "$WORK/copy/scripts/install-deps"
cp "$WORK/bin/stand-in" "$WORK/copy/build/markvidd"
export PATH="$WORK/bin:$PATH"

cores=$(nproc)
failures=0
# Check <script> <JOBS or -> <jobs expected>: every build and test run of the
# script takes that many jobs.
Check() {
  local script=$1 jobs=$2 expected=$3 problem=""
  : >"$CALLS"
  if [ "$jobs" = - ]; then
    env -u JOBS "$WORK/copy/scripts/$script" >/dev/null
  else
    JOBS=$jobs "$WORK/copy/scripts/$script" >/dev/null
  fi
  local runs
  runs=$(grep -E '^(cmake [^ ]* --build|ctest)' "$CALLS" || true)
  [ -n "$runs" ] || problem="no build or test run"
  while read -r line; do
    [ -z "$line" ] || [[ " $line " == *" -j $expected "* ]] || problem="$problem; '$line'"
  done <<<"$runs"
  if [ -n "$problem" ]; then
    echo "FAIL: scripts/$script with JOBS=$jobs, not on $expected jobs: ${problem#; }" >&2
    failures=$((failures + 1))
  fi
}

for script in build run test; do
  Check "$script" 3 3
  Check "$script" - "$cores"
done
# The web page's build, which the tests start, takes the same count.
Check test 2 2
grep -q '^ctest JOBS=2 ' "$CALLS" || { echo "FAIL: scripts/test runs ctest without JOBS" >&2; failures=$((failures + 1)); }
Check test - "$cores"
grep -q "^ctest JOBS=$cores " "$CALLS" || { echo "FAIL: scripts/test runs ctest without JOBS" >&2; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "the scripts build and test on JOBS jobs, on all $cores cores without it"
