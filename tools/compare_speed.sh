#!/usr/bin/env bash
# Runs two builds of the game side by side, the same way: tools/measure.sh on
# each in turn, the order swapped every round (A B, B A, A B, ...) so that a
# change in the machine's load falls on both alike. Each build runs from the
# source tree it was configured from. Ends with each build's median frame
# rate, CPU cores and page faults a second per scenario, and the load
# average seen.
#
#   tools/compare_speed.sh BUILD_A BUILD_B [SCENARIO ...] [--size WxH] [--seconds N] [--rounds N]
#
# Defaults: title and play at 1920x1080, 20 seconds each, 3 rounds. The
# builds are used as they are (build them first, with the same flags). For
# example, against an older commit in a worktree of its own:
#
#   git worktree add ../base 636db13
#   cmake -S ../base -B ../base/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
#   cmake --build ../base/build -j4 --target oska
#   tools/compare_speed.sh ../base/build build
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

[ $# -ge 2 ] || { sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
builds=("$1" "$2")
shift 2
scenarios=()
size=1920x1080
seconds=20
rounds=3
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    title|play|editor) scenarios+=("$1"); shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ ${#scenarios[@]} -gt 0 ] || scenarios=(title play)
for b in "${builds[@]}"; do
  [ -x "$b/oska" ] || { echo "no program at $b/oska" >&2; exit 2; }
done

results="$(mktemp)"
trap 'rm -f "$results"' EXIT
loads=()
for round in $(seq 1 "$rounds"); do
  order=(0 1)
  [ $((round % 2)) -eq 0 ] && order=(1 0)
  for scenario in "${scenarios[@]}"; do
    for i in "${order[@]}"; do
      label="$([ "$i" -eq 0 ] && echo A || echo B)"
      echo "== round $round, $scenario, build $label (${builds[$i]})"
      out="$("$root/tools/measure.sh" "$scenario" --size "$size" --seconds "$seconds" --build "${builds[$i]}" 2>&1)" || true
      echo "$out" | grep -v '^program:\|^machine:\|^load after:'
      loads+=("$(cut -d' ' -f1 /proc/loadavg)")
      fps="$(echo "$out" | sed -n 's/.* fps *\([0-9.]*\) .*/\1/p' | head -1)"
      cores="$(echo "$out" | sed -n 's/.* cores *\([0-9.]*\) .*/\1/p' | head -1)"
      faults="$(echo "$out" | sed -n 's/.*minor faults \([0-9]*\) a second.*/\1/p' | head -1)"
      echo "$label $scenario ${fps:-nan} ${cores:-nan} ${faults:-nan}" >>"$results"
    done
  done
done

echo
echo "A: ${builds[0]}"
echo "B: ${builds[1]}"
echo "$size, $seconds s a run, $rounds rounds; one-minute load average after each run: ${loads[*]}"
python3 - "$results" <<'EOF'
import statistics
import sys

rows = {}
for line in open(sys.argv[1]):
    build, scenario, fps, cores, faults = line.split()
    rows.setdefault((scenario, build), []).append((float(fps), float(cores), float(faults)))

def median(values):
    values = [v for v in values if v == v]
    return statistics.median(values) if values else float("nan")

for scenario in dict.fromkeys(s for s, _ in rows):
    for build in ("A", "B"):
        runs = rows.get((scenario, build), [])
        fps = " ".join(f"{r[0]:.1f}" for r in runs)
        print(f"{scenario:7s} {build}  fps {median([r[0] for r in runs]):6.1f} (runs {fps})  "
              f"cores {median([r[1] for r in runs]):4.2f}  faults/s {median([r[2] for r in runs]):7.0f}")
    a = median([r[0] for r in rows.get((scenario, "A"), [])])
    b = median([r[0] for r in rows.get((scenario, "B"), [])])
    if a == a and b == b and a > 0:
        print(f"{scenario:7s} B/A  {b / a:.3f}")
EOF
