#!/usr/bin/env bash
# findings_reported.sh PROBE KIND [ARGUMENT...]: under the sanitizer
# settings of the test run (environment.sh), the probe program's finding of
# the kind given (see probe.cpp; arguments after the kind go to the probe)
# ends it with a non-zero status and leaves a report naming the probe's
# source in the report folder; with a kind that has no finding ("none",
# "dynamic_tls") it ends with 0 and leaves no report. A finding only on a
# program's standard error would pass unseen when a test starts that program
# and does not look at what it prints.
set -uo pipefail
probe="$1" kind="$2"
shift 2
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
source "$root/tests/sanitizers/environment.sh"
mkdir "$work/reports"
sanitizer_environment "$work/reports" "$root"
"$probe" "$kind" "$@" >"$work/output.txt" 2>&1
status=$?
reports=("$work"/reports/*)
[ -e "${reports[0]}" ] || reports=()
fail() {
  echo "$kind: $1"
  echo "-- the probe's output:"; cat "$work/output.txt"
  for report in "${reports[@]}"; do echo "-- $report"; cat "$report"; done
  exit 1
}
if [ "$kind" = none ] || [ "$kind" = dynamic_tls ]; then
  [ "$status" = 0 ] || fail "exit status $status"
  [ "${#reports[@]}" = 0 ] || fail "a report with no finding"
  cat "$work/output.txt"
  exit 0
fi
[ "$status" != 0 ] || fail "exit status 0"
[ "${#reports[@]}" != 0 ] || fail "no report in the report folder"
grep -qE "ERROR: [A-Za-z]+Sanitizer" "${reports[@]}" || fail "the report names no sanitizer error"
grep -q "probe.cpp" "${reports[@]}" || fail "the report does not point into probe.cpp"
echo "$kind: status $status, reported: $(grep -hoE "ERROR: [A-Za-z]+Sanitizer: [^ ]+" "${reports[@]}" | head -n1)"
