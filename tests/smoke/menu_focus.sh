#!/usr/bin/env bash
# The focused button's label reads against its button on the CAUGHT screen
# and in the quit question, as a player with a keyboard sees them: a copy of
# the main level puts Player One, with one health point, on the barbed wire;
# both players die and the CAUGHT screen follows. Down focuses RESTART, two
# more move the focus to QUIT, Return opens the quit question, Down focuses
# "Yes". Each time the label's colour and the button's fill around it must
# contrast at least 4.5 : 1 (the ratio of their relative luminances, plus
# 0.05 each, as the Web's accessibility guidelines reckon it). "Yes" then
# ends the program, with status 0 and no error line in its log. Keeps the
# screenshots and the log in a temporary folder when a check fails.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
level="assets/areas/NewMainLevel.area.json"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work failed
  begin_screens

  # Player One stands on the barbed wire (world x 226) with one point.
  jq '.entities |= map(if .name == "Player One"
        then .transform.position.x = 226 | .components.Combat.max_health = 1 else . end)' \
    "$level" >"$work/caught.area.json"

  local W H shot="$work/screen.png" log="$work/log.txt"
  look() { import -window root "$shot" 2>/dev/null && read -r W H <<< "$(identify -format '%w %h' "$shot")"; }
  # box X0 Y0 X1 Y1: the ImageMagick geometry of a view rectangle.
  box() {
    awk -v x0="$1" -v y0="$2" -v x1="$3" -v y1="$4" -v w="$W" -v h="$H" 'BEGIN {
      a = int(x0 * w / 16); b = int(y0 * h / 9); c = int(x1 * w / 16); d = int(y1 * h / 9)
      printf "%dx%d+%d+%d\n", c - a, d - b, a, b }'
  }
  # luminances X0 Y0 X1 Y1: the relative luminances (0..1) of the view
  # rectangle's pixels, in order.
  luminances() {
    convert "$shot" -crop "$(box "$@")" +repage -depth 8 rgb:- | od -An -tu1 -v | tr -s ' ' '\n' | grep -v '^$' |
      awk 'function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
        { k = (NR - 1) % 3; v[k] = $1
          if (k == 2) printf "%.4f\n", 0.2126 * lin(v[0]) + 0.7152 * lin(v[1]) + 0.0722 * lin(v[2]) }' | sort -n
  }
  # fill X0 Y0 X1 Y1: the luminance of the rectangle's middle pixel.
  fill() { luminances "$@" | awk '{ v[NR] = $1 } END { print v[int(NR / 2) + 1] }'; }
  # lit X0 X1 Y0 Y1 [Y0 Y1]...: the fill of the button between X0 and X1
  # from Y0 to Y1 is lighter than an unfocused one's (0.005 or so, a faint
  # grey) and half as light again as that of each other button given by its
  # Y0 Y1 (whose fill a focused neighbour's glow may light up).
  lit() {
    look || return 1
    local x0="$1" x1="$2" f g
    f="$(fill "$x0" "$3" "$x1" "$4")"
    awk -v f="$f" 'BEGIN { exit !(f > 0.02) }' || return 1
    shift 4
    while [ $# -ge 2 ]; do
      g="$(fill "$x0" "$1" "$x1" "$2")"
      awk -v f="$f" -v g="$g" 'BEGIN { exit !(f > 1.5 * g) }' || return 1
      shift 2
    done
  }
  # contrast NAME FILL LABEL: the label's luminance, that of the pixel 3 %
  # from the end of the label's rectangle (the rectangle LABEL, four view
  # coordinates) farther from the fill (that of the rectangle FILL, beside
  # the label on the same button), against the fill's: at least 4.5 : 1.
  contrast() {
    local name="$1" f l ratio
    # shellcheck disable=SC2086
    f="$(fill $2)"
    # shellcheck disable=SC2086
    l="$(luminances $3 | awk -v f="$f" '{ v[NR] = $1 } END {
      lo = v[int(NR * 0.03) + 1]; hi = v[int(NR * 0.97)]; print (hi - f > f - lo) ? hi : lo }')"
    ratio="$(awk -v f="$f" -v l="$l" 'BEGIN { a = (f > l ? f : l) + 0.05; b = (f > l ? l : f) + 0.05; printf "%.2f", a / b }')"
    echo "$name: fill $f, label $l, contrast $ratio : 1"
    awk -v r="$ratio" 'BEGIN { exit !(r >= 4.5) }' || {
      echo "$name: the focused label contrasts only $ratio : 1 with its button"; cp "$shot" "$work/$name.png"; failed=1; }
  }
  # press KEY CONDITION...: holds KEY down until CONDITION holds (a frame of
  # the program must see it down), then lets it go.
  press() {
    local key="$1"
    shift
    xdotool keydown "$key"
    wait_for "$@" || { echo "no change after $key"; failed=1; }
    xdotool keyup "$key"
  }

  "$exe" -l "$work/caught.area.json" >"$log" 2>&1 &
  local pid=$!
  local win=""
  wait_for_window "$pid"
  if [ -z "$win" ]; then echo "no window"; cat "$log"; end_screens ""; return 1; fi
  # The pointer (drawn by the game) rests in the top-left corner, off the
  # buttons.
  xdotool mousemove 1 1 mousemove 0 0 2>/dev/null || true
  # The CAUGHT screen: the red title over black, in the middle of the upper
  # third.
  caught() {
    look || return 1
    local n
    n="$(convert "$shot" -crop "$(box 5 1.4 11 2.7)" +repage -fx 'r > 0.6 && g < 0.55 && b < 0.55 ? 1 : 0' \
      -format '%[fx:int(mean * w * h + 0.5)]' info:)"
    [ "$n" -ge $(( W * H / 2000 )) ] && fill 0.3 3 3 6 | awk '{ exit !($1 < 0.02) }'
  }
  if ! wait_for caught; then
    echo "the CAUGHT screen did not come"; cp "$shot" "$work/last.png"; kill -9 "$pid"; end_screens ""; return 1
  fi
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  # The buttons: 6.36 wide from x 5, RESTART from y 4.85, each 0.49 high and
  # 0.1 apart; the labels centred at x 8.2, the fill alone left of them.
  local restart="4.93 5.27" menu="5.52 5.86" quit="6.11 6.45"
  # shellcheck disable=SC2086
  press Down lit 5.3 6.8 $restart $menu $quit
  contrast restart "5.3 4.93 6.8 5.27" "7.2 4.93 9.2 5.27"
  # shellcheck disable=SC2086
  press Down lit 5.3 6.8 $menu $restart $quit
  # shellcheck disable=SC2086
  press Down lit 5.3 6.8 $quit $restart $menu
  contrast quit "5.3 6.11 6.8 6.45" "7.2 6.11 9.2 6.45"
  # The quit question: its text across the top.
  asked() {
    look && convert "$shot" -crop "$(box 1 0.7 15 1.5)" +repage -fx 'r > 0.8 && g > 0.8 && b > 0.8 ? 1 : 0' \
      -format '%[fx:int(mean * w * h + 0.5)]' info: | awk -v n=$(( W * H / 500 )) '{ exit !($1 >= n) }'
  }
  press Return asked
  # "Yes": the band across the view from y 3, its label centred at x 12.
  press Down lit 9.5 11 3.1 3.42 3.63 3.87
  contrast yes "9.5 3.1 11 3.42" "11.4 3.1 12.6 3.42"
  press Return eval '! alive "$pid"'
  wait "$pid"
  local status=$?
  [ "$status" = 0 ] || { echo "exit status $status after \"Yes\""; tail -n 20 "$log"; failed=1; }
  if error_lines "$log" >/dev/null; then echo "error lines in the program's log:"; error_lines "$log" | head; failed=1; fi
  if sanitizer_findings "$log" >/dev/null; then echo "a sanitizer's findings:"; sanitizer_findings "$log" | head; failed=1; fi
  cp "$log" "$work/program.log"

  end_screens "the focused labels on the CAUGHT screen and in the quit question contrast with their buttons"
}

export -f run
export exe root level
exec "$root/tools/with_display.sh" bash -c run
