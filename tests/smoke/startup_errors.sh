#!/usr/bin/env bash
# A start that cannot go on ends at once: one line on the standard error
# saying what is wrong and why, and a non-zero exit status. The second
# argument names the case; each is its own test:
#
#   no_display              DISPLAY is not set
#   absent_display          DISPLAY names a display no server answers on
set -uo pipefail
exe="$1"
case_name="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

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

  case "$case_name" in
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
export exe root case_name
case "$case_name" in
  # These choose their own display, or none.
  no_display | absent_display) exec bash -c run ;;
  *) exec "$root/tools/with_display.sh" bash -c run ;;
esac
