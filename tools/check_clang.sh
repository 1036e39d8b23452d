#!/usr/bin/env bash
# Builds the engine and the game with clang into build-clang/ (unoptimised:
# only whether clang takes the code is checked), installing clang first when
# it is missing. With --all the tests, benchmarks and content generators are
# built too. Warnings stay on, as in the gcc build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install_deps.sh" --clang
build="${OSKA_CLANG_BUILD_DIR:-$root/build-clang}"
all=OFF
[ "${1:-}" = "--all" ] && all=ON
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g0" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g0" \
  -DOSKA_BUILD_TESTS=$all -DOSKA_BUILD_BENCHMARKS=$all -DOSKA_BUILD_TOOLS=$all >/dev/null
if [ "$all" = ON ]; then
  cmake --build "$build"
else
  cmake --build "$build" --target oska
fi
