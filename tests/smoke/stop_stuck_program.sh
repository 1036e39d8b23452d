#!/usr/bin/env bash
# A level whose script is stuck where the script limits cannot reach it: a
# finaliser that never returns (Lua runs finalisers with hooks off), during
# play or at shutdown, or a pattern search that backtracks for ever inside
# Lua's C library. SIGTERM still ends the real program soon after the stop
# watchdog's time, as the signal itself would (exit status 143), after one
# line naming what the program was stuck in. Runs from a scratch folder whose
# assets/ links to the tree's, with the stuck script added.
# Arguments: the program, then the case (finaliser_in_play,
# finaliser_at_shutdown or backtracking_pattern).
set -uo pipefail
exe="$1"
stuck_case="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  # The watchdog is to fire here, after the players' time.
  unset OSKA_STOP_WATCHDOG_SECONDS
  local work log ready busy
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  scratch_with_scripts "$root" "$work"
  local in_update="the script [assets/scripts/stuck.lua] onUpdate of the entity [Stuck]"
  case "$stuck_case" in
    finaliser_in_play)
      ready="finaliser entered"
      busy="$in_update"
      cat >"$work/assets/scripts/stuck.lua" <<'LUA'
function onUpdate(owner, inst, dt)
    setmetatable({}, {__gc = function()
        dbg_warn("finaliser entered")
        while true do end
    end})
    collectgarbage()
end
LUA
      ;;
    finaliser_at_shutdown)
      ready="keeper made"
      busy="shutting down: closing the Lua state"
      cat >"$work/assets/scripts/stuck.lua" <<'LUA'
function onInit(owner, inst)
    _G.keeper = setmetatable({}, {__gc = function()
        dbg_warn("finaliser entered")
        while true do end
    end})
    dbg_warn("keeper made")
end
LUA
      ;;
    backtracking_pattern)
      ready="pattern search entered"
      busy="$in_update"
      cat >"$work/assets/scripts/stuck.lua" <<'LUA'
function onUpdate(owner, inst, dt)
    dbg_warn("pattern search entered")
    string.rep('a', 20000):find('.-.-.-b')
end
LUA
      ;;
    *) echo "unknown case [$stuck_case]"; return 1 ;;
  esac
  log="$work/log.txt"
  start_script_level "$exe" "$work" stuck Stuck "$ready" || return 1
  local pid=$started_pid
  local sent ended
  sent="$(date +%s.%N)"
  kill -s TERM "$pid"
  wait_for eval "! alive $pid"
  ended="$(date +%s.%N)"
  if alive "$pid"; then
    echo "still running $smoke_wait_limit s after SIGTERM"; cat "$log"; kill -9 "$pid"; return 1
  fi
  wait "$pid"
  local status=$?
  cat "$log"
  local took
  took="$(echo "$ended - $sent" | bc)"
  echo "ended $took s after SIGTERM"
  if [ "$status" != 143 ]; then echo "exit status $status after SIGTERM, not 143"; return 1; fi
  # Not before the watchdog's 4 s; after them, as soon as the watchdog wakes,
  # which a loaded machine delays by a few seconds at most (6.9 s measured
  # with the sanitizers on two cores shared with four busy loops, the
  # machine's load at 17): the bound leaves room for far worse, and still
  # tells the players' 4 s from the smoke tests' own time or any longer one.
  if [ "$(echo "$took < 4" | bc)" = 1 ]; then echo "ended before the watchdog's 4 s"; return 1; fi
  if [ "$(echo "$took > 30" | bc)" = 1 ]; then echo "took too long to end"; return 1; fi
  grep -qF "The program did not end within 4 s of [SIGTERM]; the main thread was busy with: " "$log" ||
    { echo "no line saying why the program was ended"; return 1; }
  grep -F "The program did not end within" "$log" | grep -qF "$busy" ||
    { echo "the line does not name [$busy]"; return 1; }
  return 0
}

export -f run
export exe root stuck_case
exec "$root/tools/with_display.sh" bash -c run
