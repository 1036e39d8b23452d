#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#
# With OSKA_TEST_SANITIZERS=1 (CI sets it) the headless tests then run a second
# time, built with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# directory of their own (OSKA_SANITIZE_BUILD_DIR, build-asan/ by default). A
# sanitizer finding stops the test that ran into it, so it fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh"
build="${OSKA_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"
cd "$build"
"$root/tools/with_display.sh" ctest --output-on-failure -j "$jobs"

[ "${OSKA_TEST_SANITIZERS:-0}" = 1 ] || exit 0

echo "== headless tests under AddressSanitizer and UndefinedBehaviorSanitizer"
asan="${OSKA_SANITIZE_BUILD_DIR:-$root/build-asan}"
if [ ! -f "$asan/build.ninja" ]; then
  # -O1 with line tables only: quicker to build than the normal build and
  # enough for the sanitizers' stack traces.
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DOSKA_SANITIZE=address,undefined -DOSKA_BUILD_BENCHMARKS=OFF -DOSKA_BUILD_TOOLS=OFF >/dev/null
fi
# Only the headless test binaries and what they link: no GL, no window.
cmake --build "$asan" --target oska_engine_tests oska_tests
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cd "$asan"
ctest --output-on-failure -j "$jobs" -L headless
