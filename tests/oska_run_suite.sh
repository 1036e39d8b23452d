#!/usr/bin/env bash
# oska_run_suite.sh BINARY SUITE: runs the tests of one GoogleTest suite in
# one process, for ctest. The binary's output and status pass through, but
# a suite that passed with tests skipped names each with its reason and ends
# with status 77, which ctest shows as Skipped (a suite that failed stays
# failed, skipped tests or not).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
output="$(mktemp)" || exit 1
trap 'rm -f "$output"' EXIT
"$1" "--gtest_filter=$2.*" 2>&1 | tee "$output"
status="${PIPESTATUS[0]}"
[ "$status" = 0 ] || exit "$status"
skipped="$(awk -f "$here/oska_skipped_tests.awk" "$output")"
[ -n "$skipped" ] || exit 0
echo "No test of the suite $2 failed; skipped:"
sed 's/^/  /' <<< "$skipped"
exit 77
