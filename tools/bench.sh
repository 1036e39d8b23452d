#!/usr/bin/env bash
# Installs what is missing (with the benchmarks' reference libraries), builds
# the benchmark program and runs it. Arguments go to the benchmark program
# (e.g. --benchmark_filter=Json).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install_deps.sh" --bench
build="${OSKA_BUILD_DIR:-$root/build-bench}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSKA_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target oska_bench
cd "$root"
exec "$build/bench/oska_bench" "$@"
