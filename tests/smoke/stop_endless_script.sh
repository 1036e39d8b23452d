#!/usr/bin/env bash
# A level whose script never returns (in onInit and again in every onUpdate):
# the real program still ends cleanly on SIGTERM. Runs from a scratch folder
# whose assets/ links to the tree's, with the looping script added.
#
# An optional second argument gives the number of entities sharing the script
# (1 by default): with many, the hook stopped by the signal is not called
# again at the others, so the stop is said once a hook and the program ends
# as quickly as with one (each call taking the stop's grace, 500 entities
# kept it running for 25 s).
set -uo pipefail
exe="$1"
count="${2:-1}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work log
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  scratch_with_scripts "$root" "$work"
  cat >"$work/assets/scripts/endless.lua" <<'LUA'
function onInit(owner, inst)
    dbg_warn("endless script entered")
    while true do end
end
function onUpdate(owner, inst, dt)
    while true do end
end
LUA
  log="$work/log.txt"
  start_script_level "$exe" "$work" endless Looper "endless script entered" "$count" || return 1
  local pid=$started_pid
  kill -s TERM "$pid"
  wait_for eval "! alive $pid"
  if alive "$pid"; then
    echo "still running $smoke_wait_limit s after SIGTERM"; cat "$log"; kill -9 "$pid"; return 1
  fi
  wait "$pid"
  local status=$?
  cat "$log"
  if [ "$status" != 0 ]; then echo "exit status $status after SIGTERM"; return 1; fi
  grep -qF "the script [assets/scripts/endless.lua] was stopped at line" "$log" ||
    { echo "the script was not stopped by the signal"; return 1; }
  grep -q "Stopping on \[SIGTERM\]" "$log" || { echo "the signal was not taken by the frame loop"; return 1; }
  grep -q "Audio Shutdown Successful" "$log" || { echo "no shutdown"; return 1; }
  local hook n
  for hook in onInit onUpdate; do
    n="$(grep -c "the program is ending (SIGTERM) ($hook of the entity" "$log")"
    if [ "$n" -gt 1 ]; then echo "$n stops of $hook said: the hook was called again after its stop"; return 1; fi
  done
  return 0
}

export -f run
export exe root count
exec "$root/tools/with_display.sh" bash -c run
