#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#
# With OSKA_TEST_SANITIZERS=1 (CI sets it) everything is built once with
# AddressSanitizer and UndefinedBehaviorSanitizer instead, in a build directory
# of its own (OSKA_SANITIZE_BUILD_DIR, build-asan/ by default), and every test
# runs there once: the headless, GL and window tests, the whole program's
# smoke tests and the content checks. The headless test binaries run one
# process per test suite rather than one per test, so the sanitizers' start-up
# is paid far fewer times. A sanitizer finding stops the program that ran
# into it and leaves a report (tests/sanitizers/environment.sh), so it fails
# the run, also from a program whose status no test looks at.
#
# Either way ctest finding no tests fails the run, and the run ends with the
# list of the tests that were skipped, each with its reason. Arguments go to
# ctest (`./tools/test.sh -R smoke` runs the smoke tests only).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

# list_skipped: the skipped tests of the ctest run in the working directory,
# from ctest's log of it.
list_skipped() {
  local skipped
  skipped="$(awk -f "$root/tests/oska_skipped_tests.awk" Testing/Temporary/LastTest.log 2>/dev/null)" || true
  if [ -z "$skipped" ]; then
    echo "== skipped tests: none"
  else
    echo "== skipped tests: $(grep -c . <<< "$skipped")"
    sed 's/^/  /' <<< "$skipped"
  fi
}

if [ "${OSKA_TEST_SANITIZERS:-0}" != 1 ]; then
  "$root/tools/build.sh"
  cd "${OSKA_BUILD_DIR:-$root/build}"
  status=0
  "$root/tools/with_display.sh" ctest --output-on-failure --no-tests=error -j "$jobs" "$@" || status=$?
  list_skipped
  exit "$status"
fi

"$root/tools/install_deps.sh"
asan="${OSKA_SANITIZE_BUILD_DIR:-$root/build-asan}"
if [ ! -f "$asan/build.ninja" ]; then
  # -O1 with line tables only: quicker to build than the normal build and
  # enough for the sanitizers' stack traces.
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DOSKA_SANITIZE=address,undefined -DOSKA_TEST_PROCESS_PER_SUITE=ON >/dev/null
fi
echo "== every test, built with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --build "$asan"
# Every report goes to a file of its own in one folder, also from the
# programs a test starts (the smoke tests' game, whose exit status a test
# may not look at); a finding in any of them fails the run.
reports="$asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
source "$root/tests/sanitizers/environment.sh"
sanitizer_environment "$reports" "$root"
cd "$asan"
status=0
"$root/tools/with_display.sh" ctest --output-on-failure --no-tests=error -j "$jobs" "$@" || status=$?
list_skipped
if [ -n "$(ls -A "$reports")" ]; then
  echo "== sanitizer reports (an undefined-behaviour finding is reported as an abort; its own words are on the"
  echo "   standard error of the program, in the output of the test that ran it)"
  for report in "$reports"/*; do
    echo "-- $report"
    cat "$report"
  done
  grep -lqE "ERROR: |runtime error:" "$reports"/* && status=1
fi
exit "$status"
