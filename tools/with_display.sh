#!/usr/bin/env bash
# Runs a command with an X display: the current one when it answers, else a
# private Xvfb server started for the command and stopped afterwards.
#
# The private server runs in a session of its own, so that signals sent to the
# command's process group (a terminal's Ctrl+C, a kill of the whole group) do
# not reach it: the command stops cleanly on them with its display still
# there, and the server is stopped once the command has ended. The command's
# exit status is this script's.
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }

# A script's background job is not a process group leader, so setsid makes
# the new session in this process without forking: $! is the server's.
setsid Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $display" >&2; exit 1; }
"$@"
