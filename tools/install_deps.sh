#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need.
# Idempotent: prints nothing and does nothing when everything is present.
# With --bench it also installs the reference libraries the benchmarks
# compare against (used by the benchmarks only); with --clang the clang
# compiler (tools/check_clang.sh).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libglfw3-dev libepoxy-dev
  liblua5.3-dev lua5.3
  libimgui-dev libglm-dev libstb-dev
  libsdl2-dev libsndfile1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick jq
  libgl1-mesa-dri libglx-mesa0 libegl1 libegl-dev libegl-mesa0 libgles-dev mesa-utils
  fonts-liberation2 fonts-dejavu-core
)
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(rapidjson-dev nlohmann-json3-dev libabsl-dev libbox2d-dev)
elif [ "${1:-}" = "--clang" ]; then
  PACKAGES+=(clang)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing+=("$p") ;;
  esac
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
