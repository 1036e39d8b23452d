#!/usr/bin/env bash
# Measures what mistakes in a level's content cost the real program: the game
# is started on a virtual display from a scratch folder holding a copy of the
# tree's assets/ plus a level and scripts written here, and its log (each
# line stamped with the seconds since the start), its frame record
# (OSKA_FRAME_RECORD) and its resident memory are read.
#
#   tools/measure_mistakes.sh [SCENARIO ...] [--build DIR] [--entities N]
#                             [--seconds N] [--memory-seconds N] [--lines N]
#                             [--flood-seconds N] [--keep]
#
# Scenarios (default: all four, in this order):
#   runaway  N entities (--entities, 500) share one script whose onUpdate
#            never returns, played --seconds (15) after the script is stopped;
#            then the same level with a script whose onUpdate returns at once,
#            for comparison. Says the error lines (all of them), when the stop
#            was said, how long the frames stalled, and the frames and fixed
#            steps a second in the first second after the stall and in the
#            rest of the run, next to the comparison level's.
#   quit     the runaway level, asked to stop one second into the runaway:
#            once with Shift+Escape, once with SIGTERM. Says how long the
#            program took to end, its exit status, and whether the script's
#            own time limit had stopped it first.
#   memory   one entity whose script, at every step, deletes the child it
#            made the step before, makes a new one and gives it a script of a
#            new name that names no file; played --memory-seconds (130).
#            Says the resident set (VmRSS) every 10 s, the fixed steps run,
#            and the log's lines (all, and the error lines).
#   crowded  one entity whose Lua behaviour's data holds 1,100 fields of the
#            wrong kind, then 20 entities whose Audio component names a
#            damaged sound description, then one entity whose script fails
#            at every step; played 300 steps. Says the lines about each.
#   flood    one entity whose script, at every step, makes a refused
#            assignment at each of --lines (1,100) lines in turn (more places
#            than the memory of mistakes keeps); played --flood-seconds (6).
#            Says the log's lines and bytes, the error lines after the
#            level's first second, and the frames and steps a second.
#
# Uses build/ (OSKA_BUILD_DIR) as it is (build it first); --build DIR runs
# another build directory, with the assets of the source tree it was
# configured from. --keep leaves the scratch folders (their logs and frame
# records) and says where they are. The figures move with the machine's load:
# each scenario ends with the load average.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSKA_BUILD_DIR:-$root/build}"

scenarios=()
entities=500
lines=1100
flood_seconds=6
seconds=15
memory_seconds=130
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --entities) entities="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --memory-seconds) memory_seconds="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --lines) lines="$2"; shift 2 ;;
    --flood-seconds) flood_seconds="$2"; shift 2 ;;
    runaway|quit|memory|crowded|flood) scenarios+=("$1"); shift ;;
    *) sed -n '2,37p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
[ ${#scenarios[@]} -gt 0 ] || scenarios=(runaway quit memory crowded)
build="$(cd "$build" && pwd)"
exe="$build/oska"
[ -x "$exe" ] || { echo "no program at $exe" >&2; exit 2; }
source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
[ -d "$source_dir/assets" ] || source_dir="$root"

work="$(mktemp -d /tmp/measure_mistakes.XXXXXX)"
xvfb=""
game=""
cleanup() {
  [ -z "$game" ] || kill -9 "$game" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  if [ "$keep" = 1 ]; then echo "the scratch folders are in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

free_display() {
  for n in $(seq 150 199); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then echo ":$n"; return; fi
  done
  echo "no free X display number" >&2; exit 1
}

display="$(free_display)"
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY="$display"

# Seconds since the epoch, to the microsecond.
now() { date +%s.%6N; }

# stamp T0: copies its input, each line led by the seconds since T0.
stamp() {
  python3 -u -c '
import sys, time
t0 = float(sys.argv[1])
for line in sys.stdin:
    sys.stdout.write("%8.3f %s" % (time.time() - t0, line))
' "$1"
}

# scratch NAME: a folder of its own holding a copy of the assets; sets dir.
scratch() {
  dir="$work/$1"
  mkdir -p "$dir"
  cp -r "$source_dir/assets" "$dir/assets"
}

# write_level FILE ENTITY_JSON...: an area of the entities given.
write_level() {
  local file="$1"
  shift
  local IFS=,
  printf '{"entities": [%s]}\n' "$*" >"$file"
}

# script_entity NAME SCRIPT: an entity with one Lua behaviour.
script_entity() {
  printf '{"name": "%s", "behaviors": {"Lua Behavior": {"__scriptList__": ["%s"]}}}' "$1" "$2"
}

# start RUN LEVEL: starts the game in $dir on LEVEL (a path under it), its
# log stamped in $dir/RUN.log and its frame record in $dir/RUN.frames; sets
# game (its process), started (when it was started), log and frames.
start() {
  cd "$dir"
  log="$dir/$1.log"
  frames="$dir/$1.frames"
  started="$(now)"
  OSKA_FRAME_RECORD="$frames" nice env --default-signal=INT,TERM "$exe" -l "$2" \
    > >(stamp "$started" >"$log") 2>&1 &
  game=$!
}

# wait_log TEXT [LIMIT]: waits until the log holds TEXT (120 s at most) or the
# program ended; false when the text did not come.
wait_log() {
  local deadline=$(( SECONDS + ${2:-120} ))
  until grep -qF "$1" "$log" 2>/dev/null; do
    kill -0 "$game" 2>/dev/null || return 1
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

# finish: asks the game to stop with SIGTERM and waits for it (killed after 60 s).
finish() {
  kill -TERM "$game" 2>/dev/null || true
  local deadline=$(( SECONDS + 60 ))
  while kill -0 "$game" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  kill -9 "$game" 2>/dev/null || true
  wait "$game" 2>/dev/null || true
  game=""
  sleep 0.3  # the stamping of the last lines
}

# log_at TEXT: the stamp of the first log line holding TEXT.
log_at() { { grep -F "$1" "$log" || true; } | head -n1 | awk '{ print $1 }'; }

# error_lines: the log's error lines ("e:" after the stamp and the indent).
error_lines() { grep -E '^ *[0-9.]+ +e:' "$log" || true; }

# level_frames AREA STOP_S: the frames of the area in the frame record,
# summed up, with STOP_S the stamp of the line that ended a stall (0: none).
# The record's times count from the moment it was opened, which the log
# says in a line of its own: they are moved to the log's stamps.
level_frames() {
  python3 - "$frames" "$(log_at "Recording every frame")" "$@" <<'PY'
import sys
record, opened, area, stop_s = sys.argv[1], float(sys.argv[2] or 0), sys.argv[3], float(sys.argv[4])
frames, current, before = [], "", None
for line in open(record):
    if line.startswith("# area "):
        current = line[7:].strip()
        continue
    if line.startswith("#") or not line.strip():
        continue
    wall, cpu, steps, mode = line.split()
    if area in current:
        frames.append((opened + float(wall) / 1000.0, int(steps)))
    elif not frames:
        before = opened + float(wall) / 1000.0
if not frames:
    print("  no frame of the level was recorded")
    sys.exit(0)
first = frames[0][0]
if before is not None and stop_s > 0:
    print("  no frame from %.2f s to %.2f s (%.2f s); the stop was said at %.2f s"
          % (before, first, first - before, stop_s))
def window(a, b, label):
    span = [f for f in frames if a <= f[0] < b]
    if len(span) < 2:
        print("  %-28s too few frames" % label)
        return
    gaps = [y[0] - x[0] for x, y in zip(span, span[1:])]
    secs = span[-1][0] - span[0][0]
    print("  %-28s %5.1f frames/s, %5.1f steps/s, slowest frame %4.0f ms (%d frames over %.1f s)"
          % (label, (len(span) - 1) / secs, sum(s for _, s in span[1:]) / secs, max(gaps) * 1000, len(span), secs))
window(first, first + 1.0, "first second of the level:")
window(first + 1.0, frames[-1][0] + 1e-6, "the rest:")
PY
}

load() { echo "  (load: $(cut -d' ' -f1-3 /proc/loadavg))"; }

runaway_level() {
  cat >"$dir/assets/scripts/runaway.lua" <<'LUA'
function onUpdate(owner, inst, dt)
    while true do end
end
LUA
  cat >"$dir/assets/scripts/quick.lua" <<'LUA'
function onUpdate(owner, inst, dt)
end
LUA
  local runners=() quick=() i
  for ((i = 0; i < entities; i++)); do
    runners+=("$(script_entity "Runner $i" assets/scripts/runaway.lua)")
    quick+=("$(script_entity "Quick $i" assets/scripts/quick.lua)")
  done
  write_level "$dir/assets/areas/runaway.area.json" "${runners[@]}"
  write_level "$dir/assets/areas/quick.area.json" "${quick[@]}"
}

run_runaway() {
  echo "== runaway: $entities entities share a script whose onUpdate never returns"
  scratch runaway
  runaway_level
  start runaway assets/areas/runaway.area.json
  if ! wait_log "ran longer than 5 seconds" 120; then
    echo "  the stop was never said"; finish; tail -n 20 "$log"; return
  fi
  sleep "$seconds"
  finish
  local stop played
  stop="$(log_at "ran longer than 5 seconds")"
  played="$(log_at "Playing the level")"
  echo "  the level started at $played s; the stop was said at $stop s"
  echo "  error lines in the whole log: $(error_lines | wc -l)"
  error_lines | sed 's/^/    /' | cut -c1-400
  level_frames runaway.area.json "$stop"
  load
  echo "== comparison: $entities entities share a script whose onUpdate returns at once"
  start quick assets/areas/quick.area.json
  wait_log "Playing the level" 120 || true
  sleep $(( seconds + 2 ))
  finish
  echo "  error lines in the whole log: $(error_lines | wc -l)"
  level_frames quick.area.json 0
  load
}

# quit_during_runaway HOW: starts the runaway level, asks it to stop one
# second into the runaway (HOW: shift+escape or sigterm), and says how long
# it took to end and with what status.
quit_during_runaway() {
  local how="$1"
  start "$how" assets/areas/runaway.area.json
  if ! wait_log "Playing the level" 120; then
    echo "  the level never started"; finish; tail -n 20 "$log"; return
  fi
  local win=""
  for _ in $(seq 1 100); do
    win="$(xdotool search --pid "$game" 2>/dev/null | head -n1)" && [ -n "$win" ] && break
    sleep 0.1
  done
  sleep 1
  local asked status=0 ended
  if [ "$how" = shift+escape ]; then
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    asked="$(now)"
    xdotool key --clearmodifiers shift+Escape
  else
    asked="$(now)"
    kill -TERM "$game"
  fi
  local deadline=$(( SECONDS + 60 ))
  while kill -0 "$game" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.01; done
  ended="$(now)"
  if kill -0 "$game" 2>/dev/null; then
    echo "  $how: still running 60 s after it was asked to stop; killed"
    kill -9 "$game"
  fi
  wait "$game" 2>/dev/null || status=$?
  game=""
  sleep 0.3
  local at
  at="$(awk -v a="$asked" -v s="$started" 'BEGIN { printf "%.2f", a - s }')"
  echo "  $how at $at s (the level started at $(log_at "Playing the level") s): the program ended" \
    "$(awk -v a="$asked" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s later, exit status $status"
  echo "  lines saying the script was stopped: $(grep -c "was stopped" "$log"), the first:"
  grep -m1 "was stopped" "$log" | sed 's/^/    /' | cut -c1-300 || true
  grep -E "Stopping on|did not end within" "$log" | sed 's/^/    /' | cut -c1-300 || true
  echo "  error lines: $(error_lines | wc -l)"
}

run_quit() {
  echo "== quit: the runaway level of $entities entities, asked to stop one second into the runaway"
  scratch quit
  runaway_level
  quit_during_runaway shift+escape
  quit_during_runaway sigterm
  load
}

run_memory() {
  echo "== memory: a script gives a new child a script of a new missing name at every step, ${memory_seconds} s"
  scratch memory
  cat >"$dir/assets/scripts/spawner.lua" <<'LUA'
function onUpdate(owner, inst, dt)
    inst.n = (inst.n or 0) + 1
    if inst.last then inst.last:deleteSelf() end
    inst.last = owner:addChild("Carrier")
    inst.last:addLuaBehavior("assets/scripts/missing_" .. inst.n .. ".lua")
end
LUA
  write_level "$dir/assets/areas/names.area.json" "$(script_entity Spawner assets/scripts/spawner.lua)"
  start names assets/areas/names.area.json
  if ! wait_log "Playing the level" 120; then
    echo "  the level never started"; finish; tail -n 20 "$log"; return
  fi
  local t=0 series="" rss
  while [ $t -le "$memory_seconds" ]; do
    rss="$(awk '/^VmRSS:/ { print $2 }' "/proc/$game/status" 2>/dev/null || echo gone)"
    series+="${series:+ }${t}s=${rss}kB"
    [ $t -lt "$memory_seconds" ] || break
    sleep 10
    t=$((t + 10))
  done
  finish
  echo "  VmRSS: $series"
  awk '/^#/ { next } { s += $3 } END { printf "  fixed steps run: %d\n", s }' "$frames"
  echo "  log lines: $(wc -l <"$log") in all, $(awk -v p="$(log_at "Playing the level")" '$1 >= p' "$log" | wc -l) from the level's start"
  echo "  error lines: $(error_lines | wc -l)"
  error_lines | sed 's/^/    /' | cut -c1-300
  load
}

run_crowded() {
  echo "== crowded: 1,100 fields of the wrong kind, 20 entities naming a damaged sound, a failing script"
  scratch crowded
  local fields=1100 i
  {
    printf 'function onInit(owner, inst) for i = 1, %d do inst["f" .. i] = 0 end end\n' "$fields"
    printf 'function onIO(owner, inst, data, fn)\n'
    printf '    for i = 1, %d do inst["f" .. i] = fn(inst["f" .. i], "f" .. i, data) end\nend\n' "$fields"
  } >"$dir/assets/scripts/many.lua"
  echo "function onUpdate(owner, inst, dt) error('fresh failure') end" >"$dir/assets/scripts/broken.lua"
  echo '{"name": "damaged", "path": 5}' >"$dir/assets/audio/sfx_json/damaged.audiosfx.json"
  local data="" entities_json=()
  for ((i = 1; i <= fields; i++)); do data+="${data:+, }\"f$i\": \"lots\""; done
  entities_json+=("{\"name\": \"Crate\", \"behaviors\": {\"Lua Behavior\": {\"__scriptList__\": [\"assets/scripts/many.lua\"], \"assets/scripts/many.lua\": {$data}}}}")
  for ((i = 1; i <= 20; i++)); do
    entities_json+=("{\"name\": \"Hum $i\", \"components\": {\"Audio\": {\"handles\": {\"hum\": {\"name\": \"damaged\", \"isLooping\": false}}}}}")
  done
  entities_json+=("$(script_entity Runner assets/scripts/broken.lua)")
  write_level "$dir/assets/areas/crowded.area.json" "${entities_json[@]}"
  start crowded assets/areas/crowded.area.json
  if ! wait_log "Playing the level" 120; then
    echo "  the level never started"; finish; tail -n 20 "$log"; return
  fi
  local deadline=$(( SECONDS + 120 ))
  until [ "$(awk '/^# area .*crowded/ { on = 1; next } /^#/ { on = 0; next } on { s += $3 } END { print s + 0 }' \
            "$frames" 2>/dev/null || echo 0)" -ge 300 ] || [ $SECONDS -ge $deadline ]; do
    sleep 0.2
  done
  finish
  echo "  error lines: $(error_lines | wc -l) in all"
  echo "    about many.lua's fields:           $(error_lines | grep -c 'many.lua/f')"
  echo "    saying the memory of places is full: $(error_lines | grep -c 'as many places as are remembered')"
  echo "    about the failing script:          $(error_lines | grep -c 'fresh failure')"
  echo "    about the damaged sound:           $(error_lines | grep -c 'damaged.audiosfx.json')"
  echo "  the error lines that are not about a field (and the first field line):"
  error_lines | grep -m1 'many.lua/f' | sed 's/^/    /' | cut -c1-300 || true
  error_lines | grep -v 'many.lua/f' | sed 's/^/    /' | cut -c1-300 || true
  load
}

# flood_run NAME RADIUS: the flood level, its script assigning RADIUS at
# each of $lines lines at every step, played $flood_seconds s.
flood_run() {
  scratch "$1"
  {
    echo "function onUpdate(owner, inst, dt)"
    echo "    local c = owner:getCollider()"
    for _ in $(seq 1 "$lines"); do echo "    c.circle_radius = $2"; done
    echo "end"
  } >"$dir/assets/scripts/flood.lua"
  write_level "$dir/assets/areas/flood.area.json" \
    '{"name": "Ball", "components": {"Collider": {"type": "Circle", "circle_radius": 0.5}}, "behaviors": {"Lua Behavior": {"__scriptList__": ["assets/scripts/flood.lua"]}}}'
  start "$1" assets/areas/flood.area.json
  if ! wait_log "Playing the level" 120; then
    echo "  the level never started"; finish; tail -n 20 "$log"; return
  fi
  sleep "$flood_seconds"
  finish
  local first
  first="$(log_at "flood.lua:")"
  echo "  log: $(wc -l <"$log") lines, $(wc -c <"$log") bytes; error lines $(error_lines | wc -l)"
  echo "  error lines about the script: $(error_lines | grep -c 'flood.lua' || true)"
  if [ -n "$first" ]; then
    echo "  error lines more than 1 s after the first: $(error_lines | awk -v t="$first" '$1 > t + 1.0' | wc -l)"
  fi
  echo "  lines saying how many were not shown: $(grep -c 'were not shown\|was not shown' "$log" || true)"
  level_frames flood.area.json 0
}

run_flood() {
  echo "== flood: a script refusing an assignment at $lines lines at every step, $flood_seconds s"
  flood_run flood 1e-50
  echo "  the same level, every assignment taken (for comparison):"
  flood_run flood_taken 0.5
  load
}

echo "program: $exe (assets of $source_dir), display $display"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for scenario in "${scenarios[@]}"; do
  "run_$scenario"
done
