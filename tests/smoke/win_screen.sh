#!/usr/bin/env bash
# The win screen of the real program: a copy of the main level puts both
# players inside the win gate, the win screen follows, and its picture is
# looked at once the title has dropped in and the menu has risen: the title
# ("ESCAPED", white letters) in the upper part of the screen, below it the
# three buttons' labels (PLAY AGAIN, MAIN MENU, QUIT), each centred under
# the title within W/200 pixels; the picture balanced, what it shows centred
# within W/10 of the middle (the two players stand left of the title and
# the menu). The program's log must hold no error line.
# Keeps the screenshots and logs in a temporary folder when a check fails.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
level="assets/areas/NewMainLevel.area.json"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work failed
  begin_screens

  jq '.entities |= map(
        if .name == "Player One" then .transform.position.x = 866
        elif .name == "Player Two" then .transform.position.x = 868 else . end)' \
    "$level" > "$work/win.area.json"

  local W H shot
  # boxes GEOMETRY MERGE: the boxes "W H X Y" of the white shapes (all three
  # channels above 0.6) inside the screen's GEOMETRY, after closing gaps of
  # MERGE pixels along rows and of H/144 down columns (the letters of a word
  # become one shape), biggest first; shapes smaller than a letter are left
  # out.
  boxes() {
    local x0 y0
    IFS='+' read -r _ x0 y0 <<< "$1"
    convert "$shot" -crop "$1" +repage -channel RGB -threshold 60% +channel -separate -evaluate-sequence min \
      -morphology Close "Rectangle:${2}x$(( H / 144 ))" \
      -define connected-components:verbose=true -define connected-components:area-threshold=$(( W * H / 20000 )) \
      -connected-components 8 null: 2>/dev/null |
      awk -v x0="$x0" -v y0="$y0" 'NR > 1 && $NF == "gray(255)" { split($2, g, /[x+]/)
        print $4, g[1], g[2], g[3] + x0, g[4] + y0 }' | sort -rn | cut -d' ' -f2-
  }
  centred() {
    local title tw th tx ty
    # The pointer (drawn by the game) rests in the top-left corner, away from
    # the labels and off the buttons. It is moved there through another
    # spot each time: a pointer already at the corner makes no motion, and
    # the game may have placed its own after the last one.
    xdotool mousemove 1 1 mousemove 0 0 2>/dev/null || true
    # The title: one word across the upper third, a third of the screen wide
    # or so (the first pictures are a white flash over everything).
    title="$(boxes "${W}x$(( H / 3 ))+0+0" $(( W / 30 )) | head -n1)"
    read -r tw th tx ty <<< "$title"
    if [ -z "$title" ] || [ "$tw" -lt $(( W / 5 )) ] || [ "$tw" -gt $(( W * 3 / 5 )) ] || [ "$th" -gt $(( H / 8 )) ]; then
      report+="no title in the upper third: ${title:-nothing white}"$'\n'
      return
    fi
    local centre=$(( tx + tw / 2 )) labels n=0 lw lh lx ly
    # The labels: the white words below the title, each a word's width (the
    # players left of it are not looked at).
    labels="$(boxes "${tw}x$(( H - ty - th ))+${tx}+$(( ty + th ))" $(( W / 60 )))"
    while read -r lw lh lx ly; do
      # A word is more than twice as wide as it is high (the pointer is not).
      [ -n "$lw" ] && [ "$lw" -ge $(( W / 40 )) ] && [ "$lw" -le $(( W / 4 )) ] && [ "$lw" -gt $(( lh * 2 )) ] || continue
      n=$(( n + 1 ))
      local off=$(( lx + lw / 2 - centre ))
      [ "${off#-}" -le $(( W / 200 )) ] ||
        report+="the label at y $ly is centred at x $(( lx + lw / 2 )), the title at x $centre"$'\n'
    done <<< "$labels"
    [ "$n" = 3 ] || report+="not three button labels below the title but $n: $labels"$'\n'
    # Balanced: the middle of what the screen shows (every pixel brighter
    # than a tenth of white, by its column) lies within a tenth of the width
    # of the screen's middle; a title and menu alone right of the middle, over
    # an empty left half, put it a sixth of the width off.
    local middle
    middle="$(convert "$shot" -colorspace Gray -threshold 10% -scale "${W}x1!" -depth 8 gray:- | od -An -tu1 -v |
      tr -s ' ' '\n' | grep -v '^$' | awk '{ s += $1; m += (NR - 0.5) * $1 } END { if (s > 0) printf "%d\n", m / s }')"
    local off=$(( ${middle:-0} - W / 2 ))
    [ -n "$middle" ] && [ "${off#-}" -le $(( W / 10 )) ] ||
      report+="what the screen shows is centred at x ${middle:-nowhere}, the screen at x $(( W / 2 ))"$'\n'
  }

  show_level win "$work/win.area.json" centred

  end_screens "the win screen's buttons are centred under its title, the picture balanced"
}

export -f run
export exe root level
exec "$root/tools/with_display.sh" bash -c run
