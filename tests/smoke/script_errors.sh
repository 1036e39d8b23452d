#!/usr/bin/env bash
# Scripts that fail in a level, run by the real program with its own init
# script: a hook that fails at every step (on an entity and on a child), a
# syntax error and an onInit error each give one log line naming the script,
# the line and the entity, however long play goes on, and none mentions the
# init script or holds a traceback. The failure the two entities share names
# the first; when the program stops, one more line says that one other entity
# met it. Runs from a scratch folder whose assets/
# links to the tree's, with the failing scripts added.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work log
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  scratch_with_scripts "$root" "$work"
  cat >"$work/assets/scripts/follow.lua" <<'LUA'
function onUpdate(owner, inst, dt)
    inst.steps = (inst.steps or 0) + 1
    if inst.steps == 300 then dbg_warn(owner:name() .. " ran 300 steps") end
    local target = inst.target
    inst.time = (inst.time or 0) + dt * target.speed
end
LUA
  printf 'function onInit(owner, inst)\n    local x = = 3\nend\n' >"$work/assets/scripts/unparsed.lua"
  printf 'function onInit(owner, inst)\n    local settings = nil\n    inst.speed = settings.speed\nend\n' \
    >"$work/assets/scripts/unready.lua"
  lua() { echo "\"behaviors\": {\"Lua Behavior\": {\"__scriptList__\": [\"assets/scripts/$1.lua\"]}}"; }
  cat >"$work/failing.area.json" <<JSON
{"entities": [{"name": "Runner", $(lua follow)},
  {"name": "Parent", "children": [{"name": "Arm", $(lua follow)}]},
  {"name": "Door", $(lua unparsed)}, {"name": "Sky", $(lua unready)}]}
JSON
  log="$work/log.txt"
  cd "$work" || return 1
  env --default-signal=INT,TERM "$exe" -l "$work/failing.area.json" >"$log" 2>&1 &
  local pid=$!
  both_ran() { grep -qF "Runner ran 300 steps" "$log" && grep -qF "Arm ran 300 steps" "$log" || ! alive "$pid"; }
  wait_for both_ran
  if ! alive "$pid"; then echo "the program ended early"; cat "$log"; return 1; fi
  if ! both_ran; then echo "the scripts did not run 300 steps"; cat "$log"; kill -9 "$pid"; return 1; fi
  kill -s TERM "$pid"
  wait "$pid"
  local status=$? failed=0
  lines() { grep -F ' e:[' "$log" | grep -F "$1" | grep -cF "$2"; }
  expect_one() {
    local n
    n="$(lines "$1" "$2")"
    [ "$n" = 1 ] || { echo "$n lines with [$1] and [$2], not one"; failed=1; }
  }
  expect_one "follow.lua:5: attempt to index a nil value (local 'target')) in onUpdate of the script [assets/scripts/follow.lua]" "for the entity [Runner]"
  expect_one "follow.lua:5: attempt to index a nil value (local 'target')) in onUpdate of the script [assets/scripts/follow.lua]" "for the entity ["
  expect_one "[assets/scripts/follow.lua] in onUpdate at line 5: the mistake said for the entity [Runner]" "was met by 1 other entity as well."
  expect_one "(assets/scripts/unparsed.lua:2: unexpected symbol near '=') while loading the script [assets/scripts/unparsed.lua]" "for the entity [Door]"
  expect_one "(assets/scripts/unready.lua:3: attempt to index a nil value (local 'settings')) in onInit of the script [assets/scripts/unready.lua]" "for the entity [Sky]"
  local errors
  errors="$(grep -cF ' e:[' "$log")"
  [ "$errors" = 4 ] || { echo "$errors error lines, not four"; failed=1; }
  if grep -qE 'oska_init\.lua|There was a lua error|stack traceback' "$log"; then
    echo "a line mentions the init script or a traceback"; failed=1
  fi
  [ "$status" = 0 ] || { echo "exit status $status after SIGTERM"; failed=1; }
  if [ -n "$(sanitizer_findings "$log")" ]; then echo "sanitizer findings"; failed=1; fi
  [ "$failed" = 0 ] || cat "$log"
  return "$failed"
}

export -f run
export exe root
exec "$root/tools/with_display.sh" bash -c run
