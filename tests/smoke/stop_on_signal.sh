#!/usr/bin/env bash
# Starts the real program under a virtual display, waits for its start-up line
# and its window, sends it a signal (TERM unless OSKA_SMOKE_SIGNAL says
# otherwise) and expects a clean shutdown: exit status 0 and the shutdown
# lines in the log.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local log
  log="$(mktemp)"
  cd "$root"
  # A shell without job control starts background programs with SIGINT
  # ignored; start this one with the default handling of both signals.
  env --default-signal=INT,TERM "$exe" >"$log" 2>&1 &
  local pid=$!
  wait_for log_has_or_gone "$log" "$pid" "Starting up oska engine version [2.0.5]"
  if ! grep -qF "Starting up oska engine version [2.0.5]" "$log"; then
    echo "no start-up line"; cat "$log"; kill -9 "$pid" 2>/dev/null; return 1
  fi
  local win=""
  wait_for_window "$pid"
  if [ -z "$win" ]; then
    echo "no window"; cat "$log"; kill -9 "$pid" 2>/dev/null; return 1
  fi
  kill -s "$sig" "$pid"
  wait_for eval "! alive $pid"
  if alive "$pid"; then
    echo "still running $smoke_wait_limit s after SIG$sig"; cat "$log"; kill -9 "$pid"; return 1
  fi
  wait "$pid"
  local status=$?
  cat "$log"
  if [ "$status" != 0 ]; then echo "exit status $status after SIG$sig"; return 1; fi
  grep -q "Stopping on \[SIG$sig\]" "$log" || { echo "the signal was not taken by the frame loop"; return 1; }
  grep -q "Audio Shutdown Successful" "$log" || { echo "no shutdown"; return 1; }
  return 0
}

export -f run
sig="${OSKA_SMOKE_SIGNAL:-TERM}"
export exe root sig
exec "$root/tools/with_display.sh" bash -c run
