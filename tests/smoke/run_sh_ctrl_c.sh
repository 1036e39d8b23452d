#!/usr/bin/env bash
# The first command as a player gives it on a machine without a display:
# `./tools/run.sh` with no DISPLAY, under the private Xvfb its display helper
# starts, then Ctrl+C, which a terminal sends to the whole process group.
# Expects the clean stop the program gives SIGINT: status 0, no line of the
# stop watchdog, the shutdown lines in the log, and the private display
# stopped afterwards.
#
# run.sh and tools/with_display.sh run as they are, from a copy of tools/ in a
# scratch tree whose build step does nothing (the program under test is
# built already) and whose build folder holds a link to that program.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/tests/smoke/smoke_lib.sh"

work="$(mktemp -d)"
mkdir -p "$work/tools" "$work/build"
cp "$root/tools/run.sh" "$root/tools/with_display.sh" "$work/tools/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/tools/build.sh"
chmod +x "$work/tools/build.sh"
ln -s "$root/assets" "$work/assets"
ln -s "$exe" "$work/build/oska"
log="$work/log.txt"

# In a session of its own, as a terminal's foreground job is a process group
# of its own; started with the default handling of SIGINT and SIGTERM (a
# shell without job control starts background programs with SIGINT ignored).
# A background job of a script is no group leader: setsid does not fork, so
# the session's id is this pid.
env -u DISPLAY OSKA_BUILD_DIR="$work/build" setsid env --default-signal=INT,TERM "$work/tools/run.sh" >"$log" 2>&1 &
pid=$!

fail() {
  echo "$1"
  cat "$log"
  kill -9 -- "-$pid" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill -9 "$xvfb" 2>/dev/null
  exit 1
}

# The program and the private Xvfb, both children of the display helper
# (run.sh execs it, so it keeps run.sh's pid).
game="" xvfb=""
children_started() {
  game="$(pgrep -P "$pid" -x oska | head -n1)"
  xvfb="$(pgrep -P "$pid" -x Xvfb | head -n1)"
  { [ -n "$game" ] && [ -n "$xvfb" ]; } || ! alive "$pid"
}
wait_for children_started
{ [ -n "$game" ] && [ -n "$xvfb" ]; } || fail "run.sh did not start the program under a private display"
private_display="$(tr '\0' '\n' <"/proc/$xvfb/cmdline" | sed -n 2p)"
echo "private display $private_display; the program is $game, its Xvfb $xvfb"

wait_for log_has_or_gone "$log" "$game" "Starting up oska engine version [2.0.5]"
grep -qF "Starting up oska engine version [2.0.5]" "$log" || fail "no start-up line"
# The program draws into its window on the private display.
export DISPLAY="$private_display"
wait_for_window "$game"
[ -n "$win" ] || fail "no window on the private display"
wait_for screen_has_colours 2 || fail "nothing drawn on the private display"

# Ctrl+C: SIGINT to every process of the group.
kill -s INT -- "-$pid"
wait_for eval "! alive $pid"
alive "$pid" && fail "run.sh still running $smoke_wait_limit s after SIGINT to its process group"
wait "$pid"
status=$?
cat "$log"
failed=0
if [ "$status" != 0 ]; then echo "run.sh ended with status $status after Ctrl+C"; failed=1; fi
if grep -qF "did not end within" "$log"; then echo "the stop watchdog ended the program"; failed=1; fi
grep -q "Stopping on \[SIGINT\]" "$log" || { echo "the signal was not taken by the frame loop"; failed=1; }
grep -q "Audio Shutdown Successful" "$log" || { echo "no clean shutdown"; failed=1; }
if alive "$xvfb"; then echo "the private Xvfb is still running after run.sh ended"; kill "$xvfb"; failed=1; fi
if [ "$failed" != 0 ]; then
  echo "the log is in $log"
  exit 1
fi
rm -rf "$work"
echo "Ctrl+C on run.sh without a display: a clean stop, the private display stopped after it"
