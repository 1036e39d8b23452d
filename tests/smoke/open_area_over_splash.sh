#!/usr/bin/env bash
# A level designer opens the main level from the editor while the splash is
# still showing, then plays it: the opened level takes the splash's place
# (the splash's own entities went with the area it showed) and is the level
# that plays; the splash never runs out into the title. The program keeps
# running and quits cleanly on Shift+Escape.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local log
  log="$(mktemp)"
  cd "$root"
  "$exe" editor-on-startup >"$log" 2>&1 &
  local pid=$!
  local win=""
  fail() { echo "$1"; cat "$log"; kill "$pid" 2>/dev/null; rm -f "$log"; return 1; }
  wait_for_window "$pid" "Oska Editor"
  [ -n "$win" ] || { fail "no editor window"; return 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  wait_for log_has_or_gone "$log" "$pid" "Editing the area [assets/areas/_engine/SplashScreen.area.json]"
  grep -qF "Editing the area [assets/areas/_engine/SplashScreen.area.json]" "$log" || { fail "the splash area was not edited"; return 1; }

  count() { grep -cF "$1" "$log"; }
  more_than() { [ "$(count "$2")" -gt "$1" ] || ! alive "$pid"; }
  # Presses KEYS until the log holds TEXT once more (the first press may come
  # before the editor takes keys).
  shortcut() {
    local before; before="$(count "$2")"
    pressed_and_seen() { xdotool key --clearmodifiers "$1"; more_than "$before" "$2"; }
    wait_for pressed_and_seen "$1" "$2"
  }

  # Ctrl+O, the main level by name, Enter.
  shortcut ctrl+o "Showing the dialog [Select an Area]" || { fail "no open dialog"; return 1; }
  xdotool type --delay 50 NewMainLevel
  local before; before="$(count "The dialog [Select an Area] was answered OK")"
  xdotool key --clearmodifiers Return
  wait_for more_than "$before" "The dialog [Select an Area] was answered OK"
  alive "$pid" || { fail "the program ended while opening the level"; return 1; }
  grep -qF "The dialog [Select an Area] was answered OK" "$log" || { fail "the level was not opened"; return 1; }
  local level="assets/areas/NewMainLevel.area.json"
  wait_for log_has_or_gone "$log" "$pid" "The level [$level] opened over the screen takes its place"
  grep -qF "The level [$level] opened over the screen takes its place" "$log" \
    || { fail "the opened level did not take the splash's place"; return 1; }

  # Ctrl+3 plays the opened level.
  shortcut ctrl+3 "Playing the level [$level]" || { fail "the opened level did not play"; return 1; }
  alive "$pid" || { fail "the program ended when the level began"; return 1; }
  # Some frames of the level under the editor.
  wait_for screen_has_colours 2
  alive "$pid" || { fail "the program ended while the level played"; return 1; }
  ! grep -qF "Editing the area [assets/areas/_engine/StartScreen.area.json]" "$log" \
    || { fail "the title took the opened level's place"; return 1; }

  if ! quit_with_shift_escape "$win" "$pid"; then fail "still running after Shift+Escape"; kill -9 "$pid"; return 1; fi
  wait "$pid"
  local status=$?
  [ "$status" = 0 ] || { fail "exit status $status"; return 1; }
  rm -f "$log"
  echo "the opened level played in the splash's place"
}

export -f run
export exe root
exec "$root/tools/with_display.sh" bash -c run
