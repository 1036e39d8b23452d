# Shared by the smoke scripts (sourced). They wait for what they check — a log
# line, a window, a title, a picture — never for a fixed time: the machine may
# be fully loaded, and a slow program only makes the waits longer.

# The most any single wait lasts, in seconds: generous, so that only a
# condition that never comes fails the test.
smoke_wait_limit="${OSKA_SMOKE_WAIT_LIMIT:-180}"

# wait_for COMMAND...: runs COMMAND until it succeeds or the limit passes;
# the status of the last try.
wait_for() {
  local deadline=$(( $(date +%s) + smoke_wait_limit ))
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# alive PID: the process is still running.
alive() { kill -0 "$1" 2>/dev/null; }

# log_has_or_gone LOG PID TEXT: the log holds TEXT, or the process ended (the
# caller then looks at the log again to tell which).
log_has_or_gone() { grep -qF "$3" "$1" || ! alive "$2"; }

# screen_has_colours MIN: the screen shows at least MIN different colours (the
# program has drawn its picture, not only a cleared window).
screen_has_colours() {
  local n
  n="$(import -window root png:- 2>/dev/null | identify -format '%k' - 2>/dev/null)" || return 1
  [ -n "$n" ] && [ "$n" -ge "$1" ]
}

# quit_with_shift_escape WIN PID: sends Shift+Escape to the window and waits for
# the process to end; false when it keeps running. On a loaded machine a key
# can reach the window before it takes keys (while it loads, or before it has
# the focus), so the key is sent again every 15 s until the limit.
quit_with_shift_escape() {
  local deadline=$(( $(date +%s) + smoke_wait_limit ))
  while alive "$2"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key --clearmodifiers shift+Escape 2>/dev/null || true
    local resend=$(( $(date +%s) + 15 ))
    while alive "$2" && [ "$(date +%s)" -lt "$resend" ]; do sleep 0.2; done
  done
}
