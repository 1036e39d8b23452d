#!/usr/bin/env bash
# The main level on the screen of the real program at four places: the
# start, the first ledges, the drone arena and the boss arena. For each, a
# copy of the level puts both players there and the camera on them (the
# players' camera targets are taken out, so the view stays where the file
# puts it and every world position projects to a known place on the
# screen); the program opens it, and the screenshot is looked at where
# things must be drawn: the one-way ledges' planks, the health pickup's
# cross, the arena's walls, each drone somewhere along its patrol, and both
# HUD bars. The program's log must hold no error line. Keeps the screenshots
# and logs in a temporary folder when a check fails.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
level="assets/areas/NewMainLevel.area.json"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work failed
  begin_screens

  # place NAME X1 X2 CX CY: a copy of the level with Player One at x X1 and
  # Player Two at X2 (on the floor), the view centred on (CX, CY) at the
  # level's zoom, and no camera targets on the players.
  place() {
    jq --argjson x1 "$2" --argjson x2 "$3" --argjson cx "$4" --argjson cy "$5" '
      .camera.position.x = (8 - $cx) | .camera.position.y = (4.5 - $cy)
      | .entities |= map(
          if .name == "Player One" then .transform.position.x = $x1
          elif .name == "Player Two" then .transform.position.x = $x2 else . end
          | if (.name == "Player One" or .name == "Player Two")
            then .children |= map(del(.components.CameraTarget)) else . end)' "$level" > "$work/$1.area.json"
  }

  local W H shot zoom
  zoom="$(jq -r '.camera.scale.x' "$level")"
  # view X Y CX CY: the view position (16 x 9 units) of world (X, Y) when
  # the view is centred on (CX, CY).
  view() { awk -v x="$1" -v y="$2" -v cx="$3" -v cy="$4" -v s="$zoom" \
             'BEGIN { printf "%f %f\n", 8 + s * (x - cx), 4.5 + s * (y - cy) }'; }
  # box X0 Y0 X1 Y1: the ImageMagick geometry of a view rectangle.
  box() {
    awk -v x0="$1" -v y0="$2" -v x1="$3" -v y1="$4" -v w="$W" -v h="$H" 'BEGIN {
      a = int(x0 * w / 16); b = int(y0 * h / 9); c = int(x1 * w / 16); d = int(y1 * h / 9)
      if (a < 0) a = 0; if (b < 0) b = 0; if (c > w) c = w; if (d > h) d = h
      if (c <= a) c = a + 1; if (d <= b) d = b + 1
      printf "%dx%d+%d+%d\n", c - a, d - b, a, b }'
  }
  # count X0 Y0 X1 Y1 TEST: how many pixels of the world rectangle (view
  # centre CX CY in the globals) pass the fx test.
  count() {
    local a b
    read -r a <<< "$(view "$1" "$2" "$cx" "$cy")"
    read -r b <<< "$(view "$3" "$4" "$cx" "$cy")"
    # shellcheck disable=SC2086
    convert "$shot" -crop "$(box $a $b)" +repage -fx "$5 ? 1 : 0" -format '%[fx:int(mean * w * h + 0.5)]' info:
  }
  # Pixel tests (fx, channels 0..1).
  local wood='(r > g + 0.08 && g > b + 0.08 && r > 0.35)'
  local green='(g > r + 0.15 && g > b + 0.08 && g > 0.4)'
  local brick='(abs(r - g) < 0.2 && abs(g - b) < 0.2 && r > 0.18 && r < 0.6 && r > b - 0.05)'
  local eye='(r > 0.65 && g < 0.45 && b < 0.5)'

  # show NAME X1 X2 CX CY CHECKS: opens the copy, waits for a picture that
  # passes every check (a function setting `report`) and shows both HUD
  # bars, takes it down (show_level in smoke_lib.sh).
  show() {
    place "$1" "$2" "$3" "$4" "$5"
    cx="$4"; cy="$5"
    place_checks="$6"
    show_level "$1" "$work/$1.area.json" with_hud
  }
  with_hud() {
    hud_shows || report+="no HUD bars: left $(hud_left), right $(hud_right)"$'\n'
    "$place_checks"
  }

  # A ledge's plank along its top (world x0..x1, top y).
  plank() {
    local n
    n="$(count "$2" "$(awk -v y="$4" 'BEGIN { print y + 0.06 }')" "$3" "$(awk -v y="$4" 'BEGIN { print y + 0.24 }')" "$wood")"
    [ "$n" -ge 60 ] || report+="$1: only $n wood-coloured pixels along its plank"$'\n'
  }
  # A drone somewhere along its patrol (world x0..x1 at y): its red eye.
  drone() {
    local n
    n="$(count "$2" "$(awk -v y="$4" 'BEGIN { print y - 0.7 }')" "$3" "$(awk -v y="$4" 'BEGIN { print y + 0.7 }')" "$eye")"
    [ "$n" -ge 4 ] || report+="$1: no eye along its patrol ($n red pixels)"$'\n'
  }

  at_start() {
    plank "Ledge 1" 18.3 23.7 1.5
  }
  at_ledges() {
    plank "Ledge 1" 18.3 23.7 1.5
    plank "Ledge 2" 27.3 32.7 -1.0
    local n
    n="$(count 29.85 -1.5 30.15 -1.2 "$green")"
    [ "$n" -ge 20 ] || report+="the health pickup on Ledge 2: only $n green pixels of its cross"$'\n'
  }
  in_arena() {
    local n side
    for side in 612 628; do
      n="$(count "$(awk -v x="$side" 'BEGIN { print x - 0.12 }')" -3 "$(awk -v x="$side" 'BEGIN { print x + 0.12 }')" 3 "$brick")"
      [ "$n" -ge 200 ] || report+="the arena's wall at x $side: only $n of its pixels drawn"$'\n'
    done
    drone "Drone_Angled (2)" 613.5 618.5 0.5
    drone "Drone_Angled (3)" 621.5 626.5 0.0
  }
  at_boss() {
    drone "Drone_Boss" 795 810 -1.5
  }

  show start 8 5 14 0.5 at_start
  show ledges 26 23.5 28 -0.5 at_ledges
  show arena 619 616 620 -0.5 in_arena
  show boss 792 789 800 -1.5 at_boss

  end_screens "ledges, the pickup, the arena walls, the drones and both HUD bars are drawn where they are in the level"
}

export -f run
export exe root level
exec "$root/tools/with_display.sh" bash -c run
