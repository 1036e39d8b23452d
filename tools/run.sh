#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game (under a virtual
# display when there is none). Arguments go to the game.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh"
build="${OSKA_BUILD_DIR:-$root/build}"
cd "$root"
exec "$root/tools/with_display.sh" "$build/oska" "$@"
