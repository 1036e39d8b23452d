#!/usr/bin/env bash
# Starts the real program under a virtual display, waits for its start-up line,
# its window, the window's title and a drawn picture, quits with Shift+Escape,
# expects exit status 0 and no shader uniform the engine cannot handle.
set -uo pipefail
exe="$1"
shift
args=("$@")
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local log
  read -r -a args <<< "${OSKA_SMOKE_ARGS:-}"
  log="$(mktemp)"
  cd "$root"
  "$exe" "${args[@]}" >"$log" 2>&1 &
  local pid=$!
  wait_for log_has_or_gone "$log" "$pid" "Starting up oska engine version [2.0.5]"
  if ! grep -qF "Starting up oska engine version [2.0.5]" "$log"; then
    echo "no start-up line"; cat "$log"; kill "$pid" 2>/dev/null; return 1
  fi
  local win=""
  wait_for_window "$pid" "Project Kestrel|Oska Editor"
  if [ -z "$win" ]; then
    echo "no window"; cat "$log"; kill "$pid" 2>/dev/null; return 1
  fi
  # The editor renames the window when it opens: its title says it is there.
  local title=""
  has_title() {
    title="$(xdotool getwindowname "$win" 2>/dev/null)"
    [ "$title" = "$want_title" ] || ! alive "$pid"
  }
  wait_for has_title
  echo "window: $title"
  # Frames are being drawn (the splash, the area or the editor's windows).
  if ! wait_for screen_has_colours 2; then
    echo "nothing drawn: the screen stayed a single colour"; cat "$log"; kill "$pid" 2>/dev/null; return 1
  fi
  if ! quit_with_shift_escape "$win" "$pid"; then
    echo "still running after Shift+Escape"; cat "$log"; kill -9 "$pid"; return 1
  fi
  wait "$pid"
  local status=$?
  cat "$log"
  if [ "$status" != 0 ]; then echo "exit status $status"; return 1; fi
  if [ "$title" != "$want_title" ]; then echo "unexpected window title: $title"; return 1; fi
  # Every uniform of every shader built at start is one the engine handles.
  if grep -qF "Could not handle uniform" "$log"; then echo "a shader uniform of an unhandled type"; return 1; fi
  return 0
}

export -f run
# The editor renames the window.
want_title="${OSKA_SMOKE_TITLE:-Project Kestrel (v2.0.5)}"
export exe root want_title
# Arrays do not cross into the child shell: pass the arguments as a string.
export OSKA_SMOKE_ARGS="${args[*]:-}"
exec "$root/tools/with_display.sh" bash -c run
