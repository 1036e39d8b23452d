#!/usr/bin/env bash
# Measures the real program as a player meets it: the game is started on a
# virtual display of the given size, driven by scripted input for a fixed
# time, and its frame record (OSKA_FRAME_RECORD) summarised by frame_stats.py.
#
#   tools/measure.sh [SCENARIO ...] [--size WxH ...] [--seconds N] [--build DIR]
#
# Scenarios: title (the title screen after the splash), play (the main level,
# both players running right, jumping, attacking, shooting and dashing, so
# they meet the drones), editor (the editor open over the main level, the
# pointer moving over the view). Default: all three at 1920x1080 and 1280x720,
# 30 seconds each. Uses the build in build/ (OSKA_BUILD_DIR), built first;
# --build DIR runs a build directory as it is, not built again, from the
# source tree it was configured from (its assets), so that builds of other
# commits can be measured the same way (tools/compare_speed.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSKA_BUILD_DIR:-$root/build}"
level="assets/areas/NewMainLevel.area.json"

scenarios=()
sizes=()
seconds=30
given_build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) sizes+=("$2"); shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --build) given_build="$2"; shift 2 ;;
    title|play|editor) scenarios+=("$1"); shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ ${#scenarios[@]} -gt 0 ] || scenarios=(title play editor)
[ ${#sizes[@]} -gt 0 ] || sizes=(1920x1080 1280x720)

if [ -n "$given_build" ]; then
  build="$(cd "$given_build" && pwd)"
  [ -x "$build/oska" ] || { echo "no program at $build/oska" >&2; exit 2; }
  source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
  [ -d "$source_dir/assets" ] || { echo "the source tree of $build is not found" >&2; exit 2; }
else
  "$root/tools/build.sh" >/dev/null
  source_dir="$root"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$source_dir"

free_display() {
  for n in $(seq 150 199); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then echo ":$n"; return; fi
  done
  echo "no free X display number" >&2; exit 1
}

# Waits until the record names an area containing $2 (60 s at most).
wait_for_area() {
  for _ in $(seq 1 600); do
    grep -q "^# area .*$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the game never reached $2" >&2; return 1
}

drive_play() {
  local end=$((SECONDS + seconds)) i=0
  xdotool keydown d keydown Right
  while [ $SECONDS -lt $end ]; do
    case $((i % 4)) in
      0) xdotool keydown w keydown Up; sleep 0.3; xdotool keyup w keyup Up ;;
      1) xdotool key y key m ;;
      2) xdotool key --delay 120 m m m ;;
      3) if [ $((i % 12)) -eq 3 ]; then xdotool key r key b; else xdotool key y; fi ;;
    esac
    i=$((i + 1))
    sleep 0.25
  done
  xdotool keyup d keyup Right
}

drive_editor() {
  local end=$((SECONDS + seconds)) x=700
  while [ $SECONDS -lt $end ]; do
    xdotool mousemove "$x" 500
    x=$(( x >= 1100 ? 700 : x + 40 ))
    sleep 0.2
  done
}

# Minor page faults of the process so far (all its threads).
minor_faults() {
  awk '{ print $10 }' "/proc/$1/stat" 2>/dev/null || echo ""
}

run_one() {
  local scenario="$1" size="$2" display record log pid xvfb area args=()
  display="$(free_display)"
  record="$work/$scenario-$size.frames"
  log="$work/$scenario-$size.log"
  Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  case "$scenario" in
    title) area="StartScreen" ;;
    play) area="NewMainLevel"; args=(-l "$level") ;;
    editor) area="NewMainLevel"; args=(editor-on-startup -l "$level") ;;
  esac
  DISPLAY="$display" OSKA_FRAME_RECORD="$record" "$build/oska" "${args[@]}" >"$log" 2>&1 &
  pid=$!
  local faults_from="" faults_to="" started_at ended_at
  if wait_for_area "$record" "$area"; then
    sleep 3
    faults_from="$(minor_faults "$pid")"
    started_at="$(date +%s.%N)"
    case "$scenario" in
      title) sleep "$seconds" ;;
      play) DISPLAY="$display" drive_play ;;
      editor) DISPLAY="$display" drive_editor ;;
    esac
    faults_to="$(minor_faults "$pid")"
    ended_at="$(date +%s.%N)"
  fi
  # The measured window ends with the scripted input, not with the shutdown.
  cp "$record" "$record.measured" 2>/dev/null || true
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  python3 "$root/tools/frame_stats.py" "$record.measured" --area "$area" --skip 3 --label "$scenario $size" || true
  # Pages the process faulted in over the same window: memory a frame takes
  # from the system and gives back again shows here first.
  if [ -n "$faults_from" ] && [ -n "$faults_to" ]; then
    awk -v f="$((faults_to - faults_from))" -v a="$started_at" -v b="$ended_at" \
      'BEGIN { printf "  minor faults %.0f a second over %.0f s\n", f / (b - a), b - a }'
  fi
  # The figures move with what else the machine runs: each comes with the load.
  echo "  (load after this run: $(cut -d' ' -f1-3 /proc/loadavg))"
}

echo "program: $build/oska (assets of $source_dir)"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for size in "${sizes[@]}"; do
  for scenario in "${scenarios[@]}"; do
    run_one "$scenario" "$size"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
