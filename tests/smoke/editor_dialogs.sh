#!/usr/bin/env bash
# The editor's drawn dialogs in the real program under a virtual display, in a
# copy of the assets: saves the test area to a new name, deletes every entity
# after the drawn "Are you sure?" box, saves over the first file after the
# replace question, opens a copy of the full area again and saves it once more.
# Checks the files on disk after each step.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work log
  work="$(mktemp -d)"
  log="$work/program.log"
  cp -r "$root/assets" "$work/assets"
  cd "$work"
  cp assets/areas/test/RenderTest.area.json assets/areas/smoke_start.area.json
  "$exe" editor-on-startup -l assets/areas/smoke_start.area.json >"$log" 2>&1 &
  local pid=$!
  local win=""
  fail() {
    echo "$1"; cat "$log"; kill "$pid" 2>/dev/null; cp -r "$work/assets/areas" /tmp/t1-smoke-areas 2>/dev/null; cd /; rm -rf "$work"; return 1
  }
  wait_for_window "$pid" "Oska Editor"
  [ -n "$win" ] || { fail "no editor window"; return 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  # The test area is loaded after the loading screen's wipe.
  wait_for log_has_or_gone "$log" "$pid" "Editing the area [assets/areas/smoke_start.area.json]"
  grep -qF "Editing the area [assets/areas/smoke_start.area.json]" "$log" || { fail "the area was not edited"; return 1; }

  # count TEXT: how many log lines hold TEXT.
  count() { grep -cF "$1" "$log"; }
  # more_than N TEXT: the log holds TEXT more than N times (or the program ended).
  more_than() { [ "$(count "$2")" -gt "$1" ] || ! alive "$pid"; }
  # shortcut KEYS TEXT: presses KEYS until the log holds TEXT once more (the
  # first press may come before the editor takes keys).
  shortcut() {
    local before; before="$(count "$2")"
    pressed_and_seen() { xdotool key --clearmodifiers "$1"; more_than "$before" "$2"; }
    wait_for pressed_and_seen "$1" "$2"
  }
  # tap KEY TEXT: presses KEY once and waits until the log holds TEXT once more.
  tap() {
    local before; before="$(count "$2")"
    xdotool key --clearmodifiers "$1"
    wait_for more_than "$before" "$2"
  }
  # type_name NAME: types into the dialog's name field (it has the keyboard
  # once the dialog is logged as shown).
  type_name() {
    xdotool type --delay 50 "$1"
  }

  # 1. A new name (typed over the offered one, in the area's folder): the
  # file is written with the area's entities.
  shortcut ctrl+s "Showing the dialog [Save Area]" || { fail "no save dialog"; return 1; }
  type_name smoke_level
  tap Return "Saved Area To [assets/areas/smoke_level.area.json]" || { fail "not saved to a new name"; return 1; }
  grep -qF '"Quadrants"' assets/areas/smoke_level.area.json || { fail "the saved file lacks the entities"; return 1; }
  shortcut ctrl+s "Showing the dialog [Save Area]" || { fail "no second save dialog"; return 1; }
  type_name smoke_copy
  tap Return "Saved Area To [assets/areas/smoke_copy.area.json]" || { fail "the copy was not saved"; return 1; }

  # 2. Every entity selected and deleted after the drawn question.
  xdotool key --clearmodifiers ctrl+a
  shortcut Delete "Showing the dialog [Delete Selected Entities]" || { fail "no delete question"; return 1; }
  tap Return "The dialog [Delete Selected Entities] was answered OK" || { fail "the question was not answered"; return 1; }

  # 3. The first name again: asked before replacing, then written without the entities.
  shortcut ctrl+s "Showing the dialog [Save Area]" || { fail "no third save dialog"; return 1; }
  type_name smoke_level
  tap Return "Asking whether to replace [assets/areas/smoke_level.area.json]" || { fail "no replace question"; return 1; }
  grep -qF '"Quadrants"' assets/areas/smoke_level.area.json || { fail "replaced before the answer"; return 1; }
  local saves; saves="$(count "Saved Area To [assets/areas/smoke_level.area.json]")"
  tap Return "Saved Area To [assets/areas/smoke_level.area.json]" || { fail "not replaced"; return 1; }
  [ "$(count "Saved Area To [assets/areas/smoke_level.area.json]")" -gt "$saves" ] || { fail "not replaced"; return 1; }
  if grep -qF '"Quadrants"' assets/areas/smoke_level.area.json; then fail "the deleted entities were saved"; return 1; fi

  # 4. The copy opened again (typed without its suffix) and saved under a third name.
  shortcut ctrl+o "Showing the dialog [Select an Area]" || { fail "no open dialog"; return 1; }
  type_name smoke_copy
  tap Return "The dialog [Select an Area] was answered OK" || { fail "not opened"; return 1; }
  shortcut ctrl+s "Showing the dialog [Save Area]" || { fail "no fourth save dialog"; return 1; }
  type_name smoke_check
  tap Return "Saved Area To [assets/areas/smoke_check.area.json]" || { fail "the opened area was not saved"; return 1; }
  grep -qF '"Quadrants"' assets/areas/smoke_check.area.json || { fail "the opened area lacks the entities"; return 1; }

  if ! quit_with_shift_escape "$win" "$pid"; then fail "still running after Shift+Escape"; kill -9 "$pid"; return 1; fi
  wait "$pid"
  local status=$?
  [ "$status" = 0 ] || { fail "exit status $status"; return 1; }
  ls assets/areas
  cd /
  rm -rf "$work"
  echo "dialogs work"
}

export -f run
export exe root
exec "$root/tools/with_display.sh" bash -c run
