#!/usr/bin/env bash
# Starts the program in the test area under a virtual display, takes a
# screenshot and checks the colours of known regions: sprites (plain, tinted,
# masked) and the text label. Then quits with Shift+Escape.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  cd "$root"
  local log shot
  log="$(mktemp)"
  shot="$(mktemp --suffix=.png)"
  "$exe" -l assets/areas/test/RenderTest.area.json >"$log" 2>&1 &
  local pid=$!
  local win=""
  for _ in $(seq 1 300); do
    win="$(xdotool search --pid "$pid" --name "Project Kestrel" 2>/dev/null | head -n1)"
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window"; cat "$log"; kill "$pid"; return 1; }
  # Let the area load, its textures decode, the full-screen switch settle and
  # the presentation's fade from the menu look into the game's finish (four
  # seconds of game time, which runs slower on a software renderer).
  sleep 12
  import -window root "$shot"
  local size
  size="$(identify -format '%w %h' "$shot")"
  read -r W H <<< "$size"
  # A view pixel: world x, y (the test area's camera maps 16 x 9 units onto the screen).
  # The 8-bit red, green and blue of the pixel at view position (x/10, y/10).
  px() {
    local x=$(( W * $1 / 160 )) y=$(( H * $2 / 90 ))
    convert "$shot" -format "%[fx:int(255*p{$x,$y}.r+0.5)] %[fx:int(255*p{$x,$y}.g+0.5)] %[fx:int(255*p{$x,$y}.b+0.5)]" info:
  }
  local failures=0
  check() {  # name, x10, y10, expected r g b (within 3 of each)
    local got; got="$(px "$2" "$3")"
    if ! awk -v got="$got" -v want="$4 $5 $6" 'BEGIN {
        split(got, a, " "); split(want, b, " ");
        for (i = 1; i <= 3; i++) if (a[i] - b[i] > 3 || b[i] - a[i] > 3) exit 1 }'; then
      echo "$1: expected $4 $5 $6 at ($2,$3)/10, got $got"; failures=$((failures + 1))
    fi
  }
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
  awk -v w="$white" 'BEGIN { exit !(w > 0.9) }' || { echo "no white text in the label's box ($white)"; failures=$((failures + 1)); }
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --clearmodifiers shift+Escape
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "still running"; kill -9 "$pid"; return 1; fi
  wait "$pid"
  local status=$?
  rm -f "$shot"
  [ "$status" = 0 ] || { echo "exit status $status"; cat "$log"; return 1; }
  [ "$failures" = 0 ] || { cat "$log"; return 1; }
  echo "screenshot matches"
}

export -f run
export exe root
exec "$root/tools/with_display.sh" bash -c run
