#!/usr/bin/env bash
# Starts the program in the test area under a virtual display, takes
# screenshots until the colours of known regions are right — sprites (plain,
# tinted, masked) and the text label — or a generous limit passes. Then quits
# with Shift+Escape.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  cd "$root"
  local log shot
  log="$(mktemp)"
  shot="$(mktemp --suffix=.png)"
  "$exe" -l assets/areas/test/RenderTest.area.json >"$log" 2>&1 &
  local pid=$!
  local win=""
  wait_for_window "$pid"
  [ -n "$win" ] || { echo "no window"; cat "$log"; kill "$pid"; return 1; }

  local W H report
  # The 8-bit red, green and blue of the pixel at view position (x/10, y/10)
  # (the test area's camera maps 16 x 9 units onto the screen).
  px() {
    local x=$(( W * $1 / 160 )) y=$(( H * $2 / 90 ))
    convert "$shot" -format "%[fx:int(255*p{$x,$y}.r+0.5)] %[fx:int(255*p{$x,$y}.g+0.5)] %[fx:int(255*p{$x,$y}.b+0.5)]" info:
  }
  check() {  # name, x10, y10, expected r g b (within 3 of each)
    local got; got="$(px "$2" "$3")"
    if ! awk -v got="$got" -v want="$4 $5 $6" 'BEGIN {
        split(got, a, " "); split(want, b, " ");
        for (i = 1; i <= 3; i++) if (a[i] - b[i] > 3 || b[i] - a[i] > 3) exit 1 }'; then
      report+="$1: expected $4 $5 $6 at ($2,$3)/10, got $got"$'\n'
    fi
  }
  # One screenshot and every check; true when all hold. The area loads, its
  # textures decode, the full-screen switch settles and the fade from the menu
  # look into the game's finishes (four seconds of game time, slower on a
  # software renderer and a loaded machine): until then some checks fail.
  picture_is_right() {
    report=""
    alive "$pid" || { report="the program ended"$'\n'; return 0; }
    import -window root "$shot" 2>/dev/null || { report="no screenshot"$'\n'; return 1; }
    read -r W H <<< "$(identify -format '%w %h' "$shot")"
    check "quadrants red"   15 15 255 0 0
    check "quadrants green" 45 15 0 255 0
    check "quadrants blue"  15 45 0 0 255
    check "tinted orange"   75 25 255 128 0
    check "background"      155 85 26 26 38
    # The magenta disc shows only where it overlaps its mask sprite.
    check "masked disc"     110 20 255 0 255
    check "clipped away"    95 5 26 26 38
    # The label's text is white somewhere in its first letters' box.
    local white
    white="$(convert "$shot" -crop "$(( W * 20 / 160 ))x$(( H * 5 / 90 ))+$(( W * 60 / 160 ))+$(( H * 55 / 90 ))" \
             -format '%[fx:maxima.r]' info:)"
    awk -v w="$white" 'BEGIN { exit !(w > 0.9) }' || report+="no white text in the label's box ($white)"$'\n'
    [ -z "$report" ]
  }
  wait_for picture_is_right
  local failures="$report"
  if ! quit_with_shift_escape "$win" "$pid"; then echo "still running"; kill -9 "$pid"; return 1; fi
  wait "$pid"
  local status=$?
  rm -f "$shot"
  [ "$status" = 0 ] || { echo "exit status $status"; cat "$log"; return 1; }
  [ -z "$failures" ] || { printf '%s' "$failures"; cat "$log"; return 1; }
  echo "screenshot matches"
}

export -f run
export exe root
exec "$root/tools/with_display.sh" bash -c run
