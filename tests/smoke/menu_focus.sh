#!/usr/bin/env bash
# The focused button's label reads against its button on every menu a player
# meets, reached with the keyboard as a player does: the title, the options
# (over the title and over the pause menu) with the buttons of their audio
# and graphics pages and the graphics page's resolution list, the credits,
# the pause menu over the main level and its controls page; then, in a copy
# of the main level that puts Player One, with one health point, on the
# barbed wire, the CAUGHT screen and the quit question; then, in a copy that
# puts both players in the win gate, the win screen. Every menu opens with
# its first button focused, before any key; a menu shown again as a page over
# it closes has the button focused that opened the page. In the options the shown tab and
# each option that is on (the graphics page's defaults, vsync among them)
# read against their buttons too, and so does the resolution list's entry
# that is not focused. Each time the label's colour and the button's fill
# beside it must contrast at least 7 : 1 (the ratio of their relative
# luminances, plus 0.05 each, as the Web's accessibility guidelines reckon
# it; 7 : 1 is their enhanced level). Each program then ends with
# status 0 and no error line in its log. Keeps the screenshots and the logs
# in a temporary folder when a check fails.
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

  # The screenshot is kept uncompressed: every check reads it again.
  local W H shot="$work/screen.ppm" log pid win
  look() { import -window root "$shot" 2>/dev/null && read -r W H <<< "$(identify -format '%w %h' "$shot")"; }
  # keep NAME: keeps the screenshot as NAME.png for a look after a failure.
  keep() { convert "$shot" "$work/$1.png"; }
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
  # count X0 Y0 X1 Y1 TEST: how many of the rectangle's pixels pass the
  # ImageMagick test (on r, g and b from 0 to 1).
  count() {
    convert "$shot" -crop "$(box "$1" "$2" "$3" "$4")" +repage -fx "$5 ? 1 : 0" \
      -format '%[fx:int(mean * w * h + 0.5)]' info:
  }
  # at_least N X0 Y0 X1 Y1 TEST: at least one pixel in N of the screen's
  # pixels of the rectangle pass TEST.
  at_least() {
    local n
    n="$(count "$2" "$3" "$4" "$5" "$6")"
    [ -n "$n" ] && [ "$n" -ge $(( W * H / $1 )) ]
  }
  white='r > 0.8 && g > 0.8 && b > 0.8'

  # The screens, each told by something only it shows.
  # The title: its cyan underline, bright (dimmed under a page over it).
  shows_title() { look && at_least 2000 1 5.2 4 5.6 'r < 0.5 && g > 0.7 && b > 0.8'; }
  # The options: its large white heading.
  shows_options() { look && at_least 1000 2 1 6.2 1.9 "$white"; }
  # The options' graphics page: bloom HI, on by default, beside its label.
  shows_graphics() { look && selected_look 9.45 3.88 9.85 4.12; }
  # The options' audio page: the music volume's value right of its slider.
  shows_audio() { look && at_least 40000 9.2 2.9 9.6 3.15 "$white"; }
  # The credits: the line across its top.
  shows_credits() { look && at_least 8000 5 0.05 11 0.4 "$white"; }
  # The main level: the HUD's two health bars.
  shows_level() { look && hud_shows; }
  # The pause menu: its heading.
  shows_pause() { look && at_least 2000 0.6 3.2 3 3.9 "$white"; }
  # The controls page: "Player One:" and its first keys on the left.
  shows_controls() { look && at_least 4000 0.5 2 3 3.1 "$white"; }
  # The CAUGHT screen: the red title over black, in the middle of the upper
  # third.
  shows_caught() {
    look && at_least 2000 5 1.4 11 2.7 'r > 0.6 && g < 0.55 && b < 0.55' && fill 0.3 3 3 6 | awk '{ exit !($1 < 0.02) }'
  }
  # The quit question: its text across the top.
  shows_question() { look && at_least 500 1 0.7 15 1.5 "$white"; }
  # The win screen, its menu risen: PLAY AGAIN (focused) no higher than its
  # place, and QUIT's label at its place.
  shows_win() {
    look && focused_look 9.48 3.4 9.6 3.7 && ! focused_look 9.48 3.1 9.6 3.22 && at_least 40000 10.1 4.95 10.7 5.3 "$white"
  }

  # colour X0 Y0 X1 Y1: the mean 8-bit colour of the view rectangle.
  colour() {
    convert "$shot" -crop "$(box "$@")" +repage -scale '1x1!' \
      -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info:
  }
  # focused_look X0 Y0 X1 Y1: the rectangle shows a focused button's fill:
  # dark teal (green and blue well above red; an unfocused button is a faint
  # grey over what lies behind it) or light (a white fill, as focused
  # buttons once had, is taken for the focus too, so that its label's
  # contrast is measured rather than the focus missed).
  focused_look() {
    colour "$@" | awk '{ exit !(($2 > $1 + 25 && $3 > $1 + 25) || ($1 > 200 && $2 > 200 && $3 > 200)) }'
  }
  # selected_look X0 Y0 X1 Y1: the rectangle shows the fill of a shown tab or
  # of an option that is on: a neutral grey (red, green and blue within a
  # few steps of each other), lighter than an unfocused button (a faint fill
  # over the dark violet page) and unlike the focus's teal.
  selected_look() {
    colour "$@" | awk '{ exit !($1 > 55 && $2 > 55 && ($1 - $2) ^ 2 < 144 && $3 - $1 < 20 && $3 >= $1 - 8) }'
  }
  # lit FILL [OTHER]...: the rectangle FILL (four view coordinates; a part of
  # a button beside its label) shows a focused button, and no OTHER rectangle
  # (the same part of the other buttons) does. LOOK (focused_look unless
  # given) tells the fill.
  lit() {
    look || return 1
    local is="${LOOK:-focused_look}"
    # shellcheck disable=SC2086
    "$is" $1 || return 1
    shift
    local other
    for other in "$@"; do
      # shellcheck disable=SC2086
      ! "$is" $other || return 1
    done
  }
  # contrast NAME FILL LABEL: the label's luminance, that of the pixel 3 %
  # from the end of the label's rectangle (the rectangle LABEL, four view
  # coordinates) farther from the fill (that of the rectangle FILL, beside
  # the label on the same button), against the fill's: at least 7 : 1.
  contrast() {
    local name="$1" f l ratio
    # shellcheck disable=SC2086
    f="$(fill $2)"
    # shellcheck disable=SC2086
    l="$(luminances $3 | awk -v f="$f" '{ v[NR] = $1 } END {
      lo = v[int(NR * 0.03) + 1]; hi = v[int(NR * 0.97)]; print (hi - f > f - lo) ? hi : lo }')"
    ratio="$(awk -v f="$f" -v l="$l" 'BEGIN { a = (f > l ? f : l) + 0.05; b = (f > l ? l : f) + 0.05; printf "%.2f", a / b }')"
    echo "$name: fill $f, label $l, contrast $ratio : 1"
    awk -v r="$ratio" 'BEGIN { exit !(r >= 7) }' || {
      echo "$name: the label contrasts only $ratio : 1 with its button"; keep "$name"; failed=1; }
  }
  # press KEY CONDITION...: holds KEY down until CONDITION holds (a frame of
  # the program must see it down), then lets it go; "-" presses nothing.
  # False when the condition never came.
  press() {
    local key="$1"
    shift
    [ "$key" = - ] || xdotool keydown "$key"
    local ok=0
    wait_for "$@" || ok=1
    [ "$key" = - ] || xdotool keyup "$key"
    return "$ok"
  }

  # walk: takes the steps of the table on its input, one a line, and
  # stops at the first that does not come:
  #   open SCREEN KEY                  holds KEY until the screen shows
  #   focus NAME KEY | FILL | LABEL | OTHER...
  #                                    holds KEY until the button whose part
  #                                    FILL is lit (see lit) has the focus,
  #                                    then checks its LABEL's contrast; a
  #                                    LABEL of - only moves the focus on
  #   shown NAME KEY | FILL | LABEL | OTHER...
  #                                    holds KEY until the button whose part
  #                                    FILL shows the look of a shown tab or
  #                                    an option that is on (see
  #                                    selected_look), and no OTHER does,
  #                                    then checks its LABEL's contrast
  #   read NAME | FILL | LABEL         checks the contrast as the screen is
  #                                    (a page that is a focused button)
  walk() {
    local line kind name key cols
    while IFS= read -r line; do
      [ -n "${line// /}" ] || continue
      IFS='|' read -r -a cols <<< "$line"
      read -r kind name key <<< "${cols[0]}"
      case "$kind" in
        open)
          press "$key" "shows_$name" || { echo "$name: did not show after $key"; keep "no-$name"; failed=1; return 1; }
          ;;
        focus)
          press "$key" lit "${cols[@]:1:1}" "${cols[@]:3}" ||
            { echo "$name: no focus after $key"; keep "no-$name"; failed=1; return 1; }
          [ "${cols[2]// /}" = - ] || contrast "$name" "${cols[1]}" "${cols[2]}"
          ;;
        shown)
          LOOK=selected_look press "$key" lit "${cols[@]:1:1}" "${cols[@]:3}" ||
            { echo "$name: not shown as on after $key"; keep "no-$name"; failed=1; return 1; }
          contrast "$name" "${cols[1]}" "${cols[2]}"
          ;;
        read)
          look && contrast "$name" "${cols[1]}" "${cols[2]}"
          ;;
        *) echo "unknown step: $line"; failed=1; return 1 ;;
      esac
    done
  }

  # start NAME ARGS...: starts the program with ARGS, its output in
  # NAME.log, and waits for its window, with the pointer (drawn by the game)
  # in the top-left corner, off the buttons.
  start() {
    log="$work/$1.log"
    shift
    "$exe" "$@" >"$log" 2>&1 &
    pid=$!
    win=""
    wait_for_window "$pid"
    [ -n "$win" ] || { echo "no window"; cat "$log"; failed=1; return 1; }
    xdotool mousemove 1 1 mousemove 0 0 2>/dev/null || true
    xdotool windowfocus --sync "$win" 2>/dev/null || true
  }
  # ended_cleanly: the program ended with status 0 and no error line in its
  # log, nor a sanitizer's finding.
  ended_cleanly() {
    wait "$pid"
    local status=$?
    [ "$status" = 0 ] || { echo "exit status $status"; tail -n 20 "$log"; failed=1; }
    if error_lines "$log" >/dev/null; then echo "error lines in the program's log:"; error_lines "$log" | head; failed=1; fi
    if sanitizer_findings "$log" >/dev/null; then echo "a sanitizer's findings:"; sanitizer_findings "$log" | head; failed=1; fi
  }

  # 1. From the splash: the title, its options (and their graphics page)
  # and credits, the main level's pause menu, the options over it and its
  # controls page. Title buttons 0.49 high from y 6.25, their labels from x 1;
  # pause buttons 0.54 apart from y 4.33, from x 0.5; the options' tabs 0.45
  # apart from y 2.55, from x 2.7, its pages' buttons from x 6; on the audio
  # page the music slider from y 2.9, the sound effects' from y 3.65, TOGGLE
  # MUTE MUSIC from y 4.05; on the graphics page TOGGLE VSYNC from y 2.5,
  # RESET TO DEFAULT from y 3, and the rows' choices: bloom LOW from x 6 and
  # HI from x 8.15, from y 3.8, the chromatic aberration's TOGGLE from y
  # 4.65, particles and screen shake from x 6, 7.63 and 9.26, from y 5.5 and
  # 6.3, resolution AUTO from x 6 and the resolution's name (its list below
  # it, an entry 0.39 high) from x 8.67, from y 7.1.
  if start menus; then
    walk <<'STEPS'
open  title        Return
focus title_start  -      | 2.85 6.35 3.35 6.62 | 0.95 6.33 2.75 6.65 | 2.85 6.85 3.35 7.12
focus title_options Down  | 2.85 6.85 3.35 7.12 | 0.95 6.83 2.75 7.14 | 2.85 6.35 3.35 6.62 | 2.85 7.35 3.35 7.6
open  options      Return
focus options_tab  -      | 4.55 2.63 5 2.88 | 3.1 2.62 4.45 2.9 | 4.55 3.08 5 3.33
focus options_page Right  | 9.04 2.62 9.24 2.8 | 6.15 2.6 9 2.86 | 9.04 3.1 9.24 3.3
shown options_general_shown - | 4.55 2.63 5 2.88 | 3.1 2.62 4.45 2.9 | 4.55 3.08 5 3.33 | 4.55 3.53 5 3.8
focus options_general Left | 4.55 2.63 5 2.88 | - | 4.55 3.08 5 3.33
focus options_audio Down  | 4.55 3.08 5 3.33 | - | 4.55 2.63 5 2.88
open  audio        Return
focus options_music Right | 6.1 2.9 6.5 2.98 | - | 6.1 3.67 6.5 3.75
focus options_sfx  Down   | 6.1 3.67 6.5 3.75 | - | 6.1 2.9 6.5 2.98
focus options_mute_music Down | 9.0 4.15 9.3 4.38 | 6.2 4.13 8.85 4.4 | 6.1 3.67 6.5 3.75
focus options_audio_again Left | 4.55 3.08 5 3.33 | - | 9.0 4.15 9.3 4.38
focus options_graphics Down | 4.55 3.53 5 3.8 | 3.1 3.54 4.44 3.78 | 4.55 3.08 5 3.33
open  graphics     Return
focus options_vsync Right | 8.2 2.6 8.5 2.85 | 6.2 2.62 8.15 2.85 | 8.72 3.1 8.84 3.3
shown options_graphics_shown - | 4.55 3.53 5 3.8 | 3.1 3.54 4.44 3.78 | 4.55 2.63 5 2.88 | 4.55 3.08 5 3.33
shown bloom_hi     -      | 9.45 3.88 9.85 4.12 | 8.85 3.9 9.3 4.12 | 7.3 3.88 7.55 4.12
shown aberration_on -     | 6.2 4.75 7.0 4.98 | 7.2 4.75 8.3 4.98
shown particles_hi -      | 10.15 5.55 10.5 5.82 | 9.7 5.55 10.1 5.82 | 6.1 5.55 6.35 5.82
shown shake_mid    -      | 7.7 6.38 7.95 6.65 | 7.98 6.38 8.55 6.65 | 6.1 6.38 6.35 6.65
shown resolution_auto -   | 6.15 7.18 6.75 7.42 | 6.8 7.18 7.6 7.42 | 10.65 7.18 11.0 7.42
focus options_reset Down  | 8.72 3.1 8.84 3.3 | 6.2 3.08 8.68 3.32 | 8.2 2.6 8.5 2.85
shown vsync_on     -      | 8.2 2.6 8.5 2.85 | 6.2 2.62 8.15 2.85 | 7.3 3.88 7.55 4.12
focus bloom_low    Down   | 7.3 3.88 7.55 4.12 | 6.65 3.9 7.25 4.12 | 9.45 3.88 9.85 4.12
focus aberration   Down   | 6.2 4.75 7.0 4.98 | 7.2 4.75 8.3 4.98 | 7.3 3.88 7.55 4.12
focus particles_med Down  | 7.7 5.55 7.95 5.82 | 7.98 5.55 8.6 5.82 | 10.15 5.55 10.5 5.82
focus shake_mid_focused Down | 7.7 6.38 7.95 6.65 | 7.98 6.38 8.55 6.65 | 7.7 5.55 7.95 5.82
focus resolution   Down   | 10.65 7.18 11.0 7.42 | 9.05 7.16 10.6 7.44 | 6.15 7.18 6.75 7.42
focus resolution_list_first Return | 10.75 7.6 11.0 7.8 | 9.0 7.56 10.72 7.84 | 10.75 7.98 11.0 8.2
read  resolution_list_other | 10.75 7.98 11.0 8.2 | 9.0 7.95 10.72 8.23
focus resolution_list_second Down | 10.75 7.98 11.0 8.2 | 9.0 7.95 10.72 8.23 | 10.75 7.6 11.0 7.8
focus resolution_list_closed Escape | 10.65 7.18 11.0 7.42 | - | 10.75 7.6 11.0 7.8 | 10.75 7.98 11.0 8.2
open  title        Escape
focus title_options_again - | 2.85 6.85 3.35 7.12 | - | 2.85 6.35 3.35 6.62
focus title_credits Down  | 2.85 7.35 3.35 7.6 | 0.95 7.32 2.75 7.64 | 2.85 6.85 3.35 7.12 | 2.85 7.85 3.35 8.1
open  credits      Return
read  credits           | 11.5 0.1 13.5 0.35 | 5.2 0.08 10.8 0.38
open  title        Return
focus title_credits_again - | 2.85 7.35 3.35 7.6 | - | 2.85 6.85 3.35 7.12
focus title_options_up Up | 2.85 6.85 3.35 7.12 | - | 2.85 6.35 3.35 6.62
focus title_start  Up     | 2.85 6.35 3.35 6.62 | - | 2.85 6.85 3.35 7.12
open  level        Return
open  pause        Escape
focus pause_resume -      | 2.9 4.43 4 4.73 | 0.6 4.4 2.75 4.76 | 2.9 4.97 4 5.26
focus pause_restart Down  | 2.9 4.97 4 5.26 | - | 2.9 4.43 4 4.73
focus pause_options Down  | 2.9 5.5 4 5.8 | - | 2.9 4.97 4 5.26
open  options      Return
focus options_tab_over_pause - | 4.55 2.63 5 2.88 | 3.1 2.62 4.45 2.9 | 4.55 3.08 5 3.33
focus options_page_over_pause Right | 9.04 2.62 9.24 2.8 | 6.15 2.6 9 2.86 | 9.04 3.1 9.24 3.3
shown options_shown_over_pause - | 4.55 2.63 5 2.88 | 3.1 2.62 4.45 2.9 | 4.55 3.08 5 3.33 | 4.55 3.53 5 3.8
open  pause        Escape
focus pause_options_again - | 2.9 5.5 4 5.8 | - | 2.9 4.97 4 5.26
focus pause_credits Down  | 2.9 6.04 4 6.33 | - | 2.9 5.5 4 5.8
focus pause_controls Down | 2.9 6.58 4 6.87 | 0.6 6.55 2.5 6.9 | 2.9 6.04 4 6.33 | 2.9 7.12 4 7.41
open  controls     Return
read  controls          | 5 0.06 8 0.34 | 0.35 0.05 4.3 0.36
open  pause        Return
focus pause_controls_again - | 2.9 6.58 4 6.87 | - | 2.9 6.04 4 6.33
STEPS
    quit_with_shift_escape "$win" "$pid" || { echo "did not end on Shift+Escape"; kill -9 "$pid"; failed=1; }
    ended_cleanly
  fi

  # 2. The CAUGHT screen: its buttons 6.36 wide from x 5, RESTART from y
  # 4.85, each 0.49 high and 0.1 apart, their labels centred at x 8.2. QUIT
  # opens the quit question, whose "Yes" is a band across the view from y 3,
  # its label centred at x 12; "Yes" ends the program.
  if start caught -l "$work/caught.area.json"; then
    walk <<'STEPS'
open  caught       -
focus caught_restart -    | 5.3 4.93 6.8 5.27 | 7.2 4.93 9.2 5.27 | 5.3 5.52 6.8 5.86 | 5.3 6.11 6.8 6.45
focus caught_menu  Down   | 5.3 5.52 6.8 5.86 | - | 5.3 4.93 6.8 5.27 | 5.3 6.11 6.8 6.45
focus caught_quit  Down   | 5.3 6.11 6.8 6.45 | 7.2 6.11 9.2 6.45 | 5.3 4.93 6.8 5.27 | 5.3 5.52 6.8 5.86
open  question     Return
focus question_yes -      | 9.5 3.1 11 3.42 | 11.4 3.1 12.6 3.42 | 9.5 3.63 11 3.87
STEPS
    press Return eval '! alive "$pid"' || { echo "did not end on \"Yes\""; kill -9 "$pid"; failed=1; }
    ended_cleanly
  fi

  # 3. The win screen: a copy of the main level puts both players inside the
  # win gate. Its buttons from x 9.45, PLAY AGAIN from y 3.3, 0.8 apart,
  # their labels centred at x 10.6.
  jq '.entities |= map(if .name == "Player One" then .transform.position.x = 866
        elif .name == "Player Two" then .transform.position.x = 868 else . end)' "$level" >"$work/win.area.json"
  if start win -l "$work/win.area.json"; then
    walk <<'STEPS'
open  win          -
focus win_play_again -    | 9.48 3.4 9.6 3.7 | 9.65 3.36 11.5 3.72 | 9.48 4.2 9.6 4.5 | 9.48 5.0 9.6 5.3
focus win_main_menu Down  | 9.48 4.2 9.6 4.5 | 9.65 4.16 11.4 4.52 | 9.48 3.4 9.6 3.7 | 9.48 5.0 9.6 5.3
focus win_quit     Down   | 9.48 5.0 9.6 5.3 | 10.0 4.96 11.0 5.32 | 9.48 3.4 9.6 3.7 | 9.48 4.2 9.6 4.5
STEPS
    quit_with_shift_escape "$win" "$pid" || { echo "did not end on Shift+Escape"; kill -9 "$pid"; failed=1; }
    ended_cleanly
  fi

  end_screens "the focused labels on every menu contrast with their buttons"
}

export -f run
export exe root level
exec "$root/tools/with_display.sh" bash -c run
