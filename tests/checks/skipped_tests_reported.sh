#!/usr/bin/env bash
# skipped_tests_reported.sh ROOT PROBE: a suite run in one process for ctest
# (oska_run_suite.sh) passes through the status of a suite that passed or
# failed, and ends a suite that passed with tests skipped with status 77
# (ctest's Skipped), each skipped test named with its reason; the same list
# comes out of a ctest log; a binary that lists no tests gets a failing test.
set -uo pipefail
root="$1" probe="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$1"; failed=1; }

# suite, status wanted, lines the output must hold ("|" between them)
cases=(
  "AllPass|0|"
  "SomeSkipped|77|SomeSkipped.SkipsWithAReason: nothing to measure here|SomeSkipped.SkipsWithoutOne: (no reason given)"
  "SkipsAndFails|1|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r -a fields <<< "$c"
  suite="${fields[0]}" wanted="${fields[1]}"
  "$root/tests/oska_run_suite.sh" "$probe" "$suite" >"$work/$suite.txt" 2>&1
  status=$?
  [ "$status" = "$wanted" ] || fail "$suite: status $status, not $wanted"
  for line in "${fields[@]:2}"; do
    [ -z "$line" ] || grep -qF "  $line" "$work/$suite.txt" || fail "$suite: no line \"$line\""
  done
  [ "$wanted" = 77 ] || ! grep -q "skipped:" "$work/$suite.txt" || fail "$suite: a skip list"
  [ "$failed" = 0 ] || { echo "-- $suite:"; cat "$work/$suite.txt"; }
done

# ctest's log: the GoogleTest skips and a script's "skipped: " line, under
# the name of its ctest test.
{
  echo "1/2 Testing: probe.SomeSkipped"
  cat "$work/SomeSkipped.txt"
  echo "2/2 Testing: smoke.some_case"
  echo "skipped: no second user to run as"
} > "$work/LastTest.log"
listed="$(awk -f "$root/tests/oska_skipped_tests.awk" "$work/LastTest.log")"
wanted="SomeSkipped.SkipsWithAReason: nothing to measure here
SomeSkipped.SkipsWithoutOne: (no reason given)
smoke.some_case: no second user to run as"
[ "$listed" = "$wanted" ] || fail "from a ctest log: \"$listed\""

# A binary listing no tests.
cmake -D TEST_EXECUTABLE=/bin/true -D CTEST_FILE="$work/none.cmake" -D TEST_PREFIX=none -D TEST_LABEL=headless \
  -D WORKING_DIR="$work" -D RUNNER="$root/tests/oska_run_suite.sh" -P "$root/tests/oska_list_suites.cmake"
grep -qF "none.lists_no_tests" "$work/none.cmake" || fail "no failing test for a binary listing none: $(cat "$work/none.cmake")"
exit "$failed"
