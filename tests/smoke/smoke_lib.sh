# Shared by the smoke scripts (sourced). They wait for what they check — a log
# line, a window, a title, a picture — never for a fixed time: the machine may
# be fully loaded, and a slow program only makes the waits longer.

# The most any single wait lasts, in seconds: generous, so that only a
# condition that never comes fails the test.
smoke_wait_limit="${OSKA_SMOKE_WAIT_LIMIT:-180}"

# The programs the smoke tests start have two thirds of that limit to shut
# down cleanly after a stop signal, instead of the players' 4 s: a sanitizer
# build on a loaded machine takes longer than that to finish starting up and
# shut down, and only a shutdown that never finishes is to fail a test. Still
# below the limit, so that such a shutdown ends with the stop watchdog's line
# naming what the program was busy with. A test of the watchdog itself runs
# with the players' time (stop_stuck_program.sh).
export OSKA_STOP_WATCHDOG_SECONDS=$(( smoke_wait_limit * 2 / 3 ))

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

# wait_for_window PID [NAME]: waits until the program shows a window whose
# name matches NAME ("Project Kestrel" by default) and sets win to it; win is
# empty when the program ended first or the limit passed.
wait_for_window() {
  win=""
  local pid="$1" name="${2:-Project Kestrel}"
  window_or_gone() {
    win="$(xdotool search --pid "$pid" --name "$name" 2>/dev/null | head -n1)"
    [ -n "$win" ] || ! alive "$pid"
  }
  wait_for window_or_gone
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

# sanitizer_findings LOG: the lines of a program's output in which a sanitizer
# reports a finding (none in a build without them). The undefined-behaviour
# checker writes its report to the program's standard error only.
sanitizer_findings() {
  grep -E 'runtime error:|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer' "$1"
}

# error_lines LOG: the error lines of a program's log, numbered: every line
# whose text after the log's indent starts with "e:", with the function that
# logged it ("e:[Assets->load[88]]: ...") or without ("e:JSON_PARSE_ERROR
# Line: 4, ..."). False when there are none.
error_lines() { grep -n '^ *e:' "$1"; }

# scratch_with_scripts ROOT WORK: WORK/assets links to every entry of
# ROOT/assets but scripts/, a folder of links to ROOT's scripts that a test
# adds scripts of its own to.
scratch_with_scripts() {
  mkdir -p "$2/assets/scripts"
  local entry
  for entry in "$1"/assets/*; do
    [ "$(basename "$entry")" = scripts ] || ln -s "$entry" "$2/assets/"
  done
  for entry in "$1"/assets/scripts/*; do ln -s "$entry" "$2/assets/scripts/"; done
}

# start_script_level EXE WORK NAME ENTITY READY [COUNT]: writes
# WORK/NAME.area.json, one entity named ENTITY running assets/scripts/NAME.lua
# (or COUNT of them, named "ENTITY 1" to "ENTITY COUNT"), starts EXE on it from
# WORK with the default handling of SIGINT and SIGTERM (see
# stop_on_signal.sh), its output in WORK/log.txt, and waits until the log
# holds READY. started_pid is the program's; false (the log shown, the
# program killed) when READY never came.
start_script_level() {
  local count="${6:-1}" entities="" i
  for ((i = 1; i <= count; i++)); do
    local name="$4"
    if [ "$count" -gt 1 ]; then name="$4 $i"; fi
    entities+="${entities:+, }{\"name\": \"$name\", \"behaviors\": {\"Lua Behavior\": {\"__scriptList__\": [\"assets/scripts/$3.lua\"]}}}"
  done
  echo "{\"entities\": [$entities]}" >"$2/$3.area.json"
  cd "$2" || return 1
  env --default-signal=INT,TERM "$1" -l "$2/$3.area.json" >"$2/log.txt" 2>&1 &
  started_pid=$!
  wait_for log_has_or_gone "$2/log.txt" "$started_pid" "$5"
  if ! grep -qF "$5" "$2/log.txt"; then
    echo "the script did not start"; cat "$2/log.txt"; kill -9 "$started_pid" 2>/dev/null; return 1
  fi
}

# show_level NAME AREA CHECKS: starts the program ($exe) on AREA, its output in
# $work/NAME.log, and waits for a screenshot ($work/NAME.png; its size in W
# and H) that passes CHECKS, a function that adds what is wrong to `report`
# (and may set `given_up` to stop waiting); then quits the program with
# Shift+Escape. Says what was wrong and sets failed=1 when no picture passed,
# the program did not end with status 0 or the log holds an error line or a
# sanitizer's finding.
show_level() {
  local name="$1" checks="$3"
  shot="$work/$name.png"
  local log="$work/$name.log"
  "$exe" -l "$2" >"$log" 2>&1 &
  local pid=$!
  local win=""
  wait_for_window "$pid"
  if [ -z "$win" ]; then echo "$name: no window"; tail -n 20 "$log"; failed=1; return; fi
  report=""
  given_up=""
  looks_right() {
    report=""
    alive "$pid" || { report="the program ended"; return 0; }
    import -window root "$shot" 2>/dev/null || { report="no screenshot"; return 1; }
    read -r W H <<< "$(identify -format '%w %h' "$shot")"
    "$checks"
    [ -z "$report" ] || [ -n "$given_up" ]
  }
  wait_for looks_right
  if [ -n "$report" ]; then
    printf '%s: %s\n' "$name" "$report"
    failed=1
  fi
  local quit=1
  quit_with_shift_escape "$win" "$pid" || { quit=0; kill -9 "$pid"; }
  wait "$pid" 2>/dev/null
  local status=$?
  if [ "$quit" = 0 ]; then
    echo "$name: the program did not end on Shift+Escape; killed"
    failed=1
  elif [ "$status" != 0 ]; then
    echo "$name: exit status $status; the end of the program's output:"
    tail -n 20 "$log"
    failed=1
  fi
  if sanitizer_findings "$log" >/dev/null; then
    echo "$name: a sanitizer's findings in the program's output:"
    sanitizer_findings "$log" | head -n 10
    failed=1
  fi
  if error_lines "$log" >/dev/null; then
    echo "$name: error lines in the program's log:"
    error_lines "$log" | head -n 10
    failed=1
  fi
}

# begin_screens: starts a screenshot script's run (call it after `local work
# failed`): works from the tree's top, with a fresh temporary folder in
# $work for the level copies, screenshots and logs, and no check failed yet.
begin_screens() {
  cd "$root" || return 1
  work="$(mktemp -d)"
  failed=0
}

# end_screens MESSAGE: ends a screenshot script's run: when a check failed,
# says where the screenshots and logs are kept and fails; otherwise removes
# them and prints MESSAGE.
end_screens() {
  if [ "$failed" != 0 ]; then
    echo "the screenshots and logs are in $work"
    return 1
  fi
  rm -rf "$work"
  echo "$1"
}

# rgb X Y: the 8-bit colour at view position (X, Y) of the 16 x 9 view, in
# the screenshot $shot of $W x $H pixels (the caller's variables).
rgb() {
  local px py
  px="$(awk -v x="$1" -v w="$W" 'BEGIN { print int(x * w / 16) }')"
  py="$(awk -v y="$2" -v h="$H" 'BEGIN { print int(y * h / 9) }')"
  convert "$shot" -format "%[fx:int(255*p{$px,$py}.r+0.5)] %[fx:int(255*p{$px,$py}.g+0.5)] %[fx:int(255*p{$px,$py}.b+0.5)]" info:
}

# The HUD's two health bars (drawn only in the level, with both players):
# Player One's cyan on the left, Player Two's red on the right, each looked
# at near the end that stays full longest (a bar empties towards it). The
# glow of the picture brightens them, so only the hue is tested.
hud_left() { rgb 0.8 0.38; }
hud_right() { rgb 15.2 0.38; }
hud_shows() {
  awk -v l="$(hud_left)" -v r="$(hud_right)" 'BEGIN { split(l, a, " "); split(r, b, " ");
    exit !(a[3] > a[1] + 25 && a[2] > a[1] + 25 && b[1] > b[2] + 25 && b[1] > b[3] + 25) }'
}
