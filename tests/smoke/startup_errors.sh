#!/usr/bin/env bash
# A start that cannot go on ends at once: one line on the standard error
# saying what is wrong and why, and a non-zero exit status. What is found
# before the window opens (the assets folder, the areas given with -l) ends
# the program before the engine starts. The second argument names the case;
# each is its own test:
#
#   no_assets               no assets/ in the working directory or beside the program
#   assets_file             assets is a regular file
#   assets_dangling_link    assets is a link to nothing
#   assets_no_permission    assets/ may not be read (the super-user reads
#                           anything: run as nobody then, or skipped)
#   empty_assets            assets/ is an empty folder
#   assets_without_shaders  assets/ holds everything but its shaders/ folder
#   area_missing            -l names a file that is not there
#   area_material           -l names a material file
#   area_image              -l names a PNG image
#   area_damaged            -l names an area whose text is not JSON
#   area_other_object       -l names an *.area.json file holding a JSON object
#                           with none of an area's members ({"x": 1})
#   no_display              DISPLAY is not set
#   absent_display          DISPLAY names a display no server answers on
#   damaged_area_in_editor  with editor-on-startup, a damaged area does not
#                           end the program: the editor opens it
set -uo pipefail
exe="$1"
case_name="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# The exit status ctest takes for a skipped test.
skipped=77

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work
  work="$(mktemp -d)"
  chmod 755 "$work"
  trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' RETURN
  local out="$work/out.txt" err="$work/err.txt" status=0

  show_output() { echo "--- standard output"; cat "$out"; echo "--- standard error"; cat "$err"; }

  # run_until_exit DIR COMMAND...: runs COMMAND from DIR, its output in the
  # two files, and waits for it to end; false when it is still running at
  # the limit. Sets status.
  run_until_exit() {
    local dir="$1"
    shift
    local started
    started="$(date +%s%N)"
    (cd "$dir" && exec "$@") >"$out" 2>"$err" &
    local pid=$!
    wait_for eval "! alive $pid"
    if alive "$pid"; then
      echo "still running $smoke_wait_limit s after it started (an empty window?)"
      show_output
      kill -9 "$pid"
      wait "$pid" 2>/dev/null
      return 1
    fi
    wait "$pid"
    status=$?
    echo "ended with status $status after $(( ($(date +%s%N) - started) / 1000000 )) ms"
  }

  # expect_message TEXT...: a non-zero status and one line on the standard
  # error, "oska: " and a message holding every TEXT.
  expect_message() {
    local ok=0
    if [ "$status" = 0 ]; then echo "exit status 0"; ok=1; fi
    if [ "$(wc -l <"$err")" != 1 ]; then echo "not one line on the standard error"; ok=1; fi
    if ! head -n1 "$err" | grep -q '^oska: '; then echo "the line does not start with \"oska: \""; ok=1; fi
    local text
    for text in "$@"; do
      grep -qF -- "$text" "$err" || { echo "the message does not say: $text"; ok=1; }
    done
    [ "$ok" = 0 ] || show_output
    return "$ok"
  }

  # before_the_engine: nothing was built (so no window opened).
  before_the_engine() {
    if grep -qF "Starting up oska engine version" "$out"; then
      echo "the engine started before the program ended"
      show_output
      return 1
    fi
  }

  # A copy of the program (a hard link where it can be) in a folder of its
  # own, with no assets/ beside it.
  lone_program() {
    mkdir -p "$work/bin"
    ln "$exe" "$work/bin/oska" 2>/dev/null || cp "$exe" "$work/bin/oska"
    chmod 755 "$work/bin"
    mkdir -p "$work/run"
    chmod 755 "$work/run"
  }

  local damaged="$work/broken.area.json"
  # The comma on line 2 stands where a member name should.
  printf '{\n    "camera": {,\n    "entities": []\n}\n' >"$damaged"

  case "$case_name" in
    no_assets)
      lone_program
      run_until_exit "$work/run" "$work/bin/oska" || return 1
      expect_message "no assets/ folder" "[$work/run]" "[$work/bin]" && before_the_engine
      ;;
    assets_file)
      lone_program
      echo "not a folder" >"$work/run/assets"
      run_until_exit "$work/run" "$work/bin/oska" || return 1
      expect_message "[$work/run/assets]" "it is not a folder" && before_the_engine
      ;;
    assets_dangling_link)
      lone_program
      ln -s "$work/gone" "$work/run/assets"
      run_until_exit "$work/run" "$work/bin/oska" || return 1
      expect_message "[$work/run/assets]" "[$work/gone]" "No such file or directory" && before_the_engine
      ;;
    assets_no_permission)
      lone_program
      mkdir -p "$work/run/assets/areas"
      chmod 000 "$work/run/assets"
      local as=()
      if [ "$(id -u)" = 0 ]; then
        # Permissions do not stop the super-user's reads.
        if command -v setpriv >/dev/null && getent passwd nobody >/dev/null; then
          echo "run as nobody: the super-user may read any folder"
          as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
        else
          echo "skipped: running as the super-user, who may read any folder, and no way to run as nobody"
          return "$skipped"
        fi
      fi
      run_until_exit "$work/run" "${as[@]}" "$work/bin/oska" || return 1
      expect_message "[$work/run/assets]" "Permission denied" && before_the_engine
      ;;
    empty_assets)
      lone_program
      mkdir -p "$work/run/assets"
      run_until_exit "$work/run" "$work/bin/oska" || return 1
      expect_message "[$work/run/assets]" "files the program needs to start are missing from it" \
        "[engine_init.json], [scripts/oska_init.lua]" && before_the_engine
      ;;
    assets_without_shaders)
      lone_program
      mkdir -p "$work/run/assets"
      local entry
      for entry in "$root"/assets/*; do
        [ "$(basename "$entry")" = shaders ] || ln -s "$entry" "$work/run/assets/"
      done
      run_until_exit "$work/run" "$work/bin/oska" || return 1
      expect_message "[$work/run/assets]" "files the program needs to start are missing from it" "[shaders/" &&
        before_the_engine || return 1
      if grep -qF "[engine_init.json]" "$err"; then echo "the settings file is there"; return 1; fi
      ;;
    area_missing)
      run_until_exit "$root" "$exe" -l "$work/missing.area.json" || return 1
      expect_message "[$work/missing.area.json]" "No such file or directory" && before_the_engine
      ;;
    area_material)
      run_until_exit "$root" "$exe" -l assets/materials/cutter.material.json || return 1
      expect_message "[assets/materials/cutter.material.json]" "not an area file" "a material file" &&
        before_the_engine
      ;;
    area_image)
      run_until_exit "$root" "$exe" -l assets/graphics/city/building1.png || return 1
      expect_message "[assets/graphics/city/building1.png]" "not an area file" "a PNG image" && before_the_engine
      ;;
    area_damaged)
      run_until_exit "$root" "$exe" -l "$damaged" || return 1
      expect_message "[$damaged]" "not valid JSON" "line 2, column 16" && before_the_engine
      ;;
    area_other_object)
      local other="$work/other.area.json"
      printf '{"x": 1}\n' >"$other"
      run_until_exit "$root" "$exe" -l "$other" || return 1
      expect_message "[$other]" "not an area" "none of an area's members" && before_the_engine || return 1
      [ "$status" = 1 ] || { echo "exit status $status, not 1"; return 1; }
      ;;
    no_display)
      run_until_exit "$root" env -u DISPLAY -u WAYLAND_DISPLAY "$exe" || return 1
      expect_message "cannot open a window" "DISPLAY is not set" || return 1
      ;;
    absent_display)
      local n display=""
      for n in $(seq 150 199); do
        if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then display=":$n"; break; fi
      done
      [ -n "$display" ] || { echo "no free display number to name"; return 1; }
      run_until_exit "$root" env -u WAYLAND_DISPLAY DISPLAY="$display" "$exe" || return 1
      expect_message "cannot open a window" "DISPLAY=\"$display\"" || return 1
      ;;
    damaged_area_in_editor)
      # Started with the default handling of SIGTERM (see stop_on_signal.sh).
      (cd "$root" && exec env --default-signal=INT,TERM "$exe" editor-on-startup -l "$damaged") >"$out" 2>"$err" &
      local pid=$!
      wait_for log_has_or_gone "$out" "$pid" "Starting up oska engine version [2.0.5]"
      if ! alive "$pid"; then
        wait "$pid"
        echo "the program ended (status $?) instead of opening the damaged area in the editor"
        show_output
        return 1
      fi
      kill -s TERM "$pid"
      wait_for eval "! alive $pid"
      if alive "$pid"; then
        echo "still running $smoke_wait_limit s after SIGTERM"; show_output; kill -9 "$pid"; return 1
      fi
      wait "$pid"
      status=$?
      [ "$status" = 0 ] || { echo "exit status $status after SIGTERM"; show_output; return 1; }
      echo "the program started with the damaged area and ended cleanly on SIGTERM"
      return 0
      ;;
    *)
      echo "unknown case: $case_name"
      return 1
      ;;
  esac
  local result=$?
  [ "$result" = 0 ] && { echo "--- standard error"; cat "$err"; }
  # Window failures are logged too, under the function that failed.
  if [ "$result" = 0 ] && { [ "$case_name" = no_display ] || [ "$case_name" = absent_display ]; }; then
    if grep -qF "Lua" "$out" || ! grep -qF "[oska->createWindow[" "$out"; then
      echo "the log line is not tagged with the function that failed"
      show_output
      return 1
    fi
    grep -qF "GLFW failed to initialize! Display: " "$out" || { echo "no log line naming the display"; return 1; }
  fi
  return "$result"
}

export -f run
export exe root case_name skipped
case "$case_name" in
  # These choose their own display, or none.
  no_display | absent_display) exec bash -c run ;;
  *) exec "$root/tools/with_display.sh" bash -c run ;;
esac
