#!/usr/bin/env bash
# Starts the real program under a virtual display, waits for its start-up line
# and its window, quits with Shift+Escape and expects exit status 0.
set -uo pipefail
exe="$1"
shift
args=("$@")
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  local log
  read -r -a args <<< "${OSKA_SMOKE_ARGS:-}"
  log="$(mktemp)"
  cd "$root"
  "$exe" "${args[@]}" >"$log" 2>&1 &
  local pid=$!
  local ok=0
  for _ in $(seq 1 300); do
    if grep -q "Starting up oska engine version \[2.0.5\]" "$log"; then ok=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$ok" != 1 ]; then
    echo "no start-up line"; cat "$log"; kill "$pid" 2>/dev/null; return 1
  fi
  local win=""
  for _ in $(seq 1 300); do
    win="$(xdotool search --pid "$pid" --name "Project Kestrel|Oska Editor" 2>/dev/null | head -n1)"
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    echo "no window"; cat "$log"; kill "$pid" 2>/dev/null; return 1
  fi
  local title=""
  for _ in $(seq 1 100); do
    title="$(xdotool getwindowname "$win" 2>/dev/null)"
    [ "$title" = "$want_title" ] && break
    sleep 0.1
  done
  echo "window: $title"
  sleep "${OSKA_SMOKE_SETTLE:-0.5}"
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --clearmodifiers shift+Escape
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "still running after Shift+Escape"; cat "$log"; kill -9 "$pid"; return 1
  fi
  wait "$pid"
  local status=$?
  cat "$log"
  if [ "$status" != 0 ]; then echo "exit status $status"; return 1; fi
  if [ "$title" != "$want_title" ]; then echo "unexpected window title: $title"; return 1; fi
  return 0
}

export -f run
# The editor renames the window.
want_title="${OSKA_SMOKE_TITLE:-Project Kestrel (v2.0.5)}"
export exe root want_title
# Arrays do not cross into the child shell: pass the arguments as a string.
export OSKA_SMOKE_ARGS="${args[*]:-}"
exec "$root/tools/with_display.sh" bash -c run
