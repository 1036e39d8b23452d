#!/usr/bin/env bash
# Enemy labels and the camera in fights, on the screen of the real program,
# in copies of the main level:
#  pair  - two drones side by side: both labels drawn, apart, each whole;
#  edges - drones at the view's left, right and top edges: each label whole
#          inside the screen (its bar full width, its name not cut);
#  zoomed - the boss arena at the zoom its walls ask for (0.31), the boss
#          and still drones named "Gatling Drone" in it: every name's text
#          at least 10 pixels high at 1280 x 720 and whole (its letters,
#          lit pixels, fall into as many pieces as the name has: 13 for
#          "Gatling Drone", the dot of the i being one, 9 for "Boss Drone";
#          a dropped stroke splits a letter, a smudge joins two);
#  beyond - a drone just past the right edge of the view, whose label would
#          reach into it, and one well inside: one label only, the inside
#          drone's;
#  held  - with the players' camera targets kept and the players far apart,
#          a shotgun drone beyond the right edge of what the camera frames,
#          within its range of Player One, its own camera targets made too
#          weak to pull: once it has hit Player One it is whole on the
#          screen, label and eye, in every picture over five seconds (the
#          hold on a drone that fires is all that brings it there).
# In the first four the view is fixed (no camera targets), the drones are
# copies of the shotgun drone that hold still (no way points) and never see
# the players (no alert or attack range). The drones of the copies are read
# from the level file, not from their prefab (an instance of a prefab takes
# only its name and place from the file). A label is found as the bar's fill
# (orange: red and green above blue, a strip wide for its height) with light
# grey text (the white name under the level's light) in the band above it.
# The program's log must hold no error line. Keeps the screenshots and logs
# in a temporary folder when a check fails.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
level="assets/areas/NewMainLevel.area.json"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work failed
  begin_screens

  # still NAME CX CY DRONES [ZOOM]: a copy of the level with the view
  # centred on (CX, CY) at the level's zoom (or ZOOM), no camera target
  # anywhere, and a still, blind shotgun drone at each [x, y] or
  # [x, y, "name"] of the JSON array DRONES.
  still() {
    jq --argjson cx "$2" --argjson cy "$3" --argjson drones "$4" --argjson zoom "${5:-null}" '
      def untargeted: del(.components.CameraTarget) | .children |= map(untargeted);
      (.entities[] | select(.name == "Drone_Shotgun")) as $shotgun
      | .camera.position.x = (8 - $cx) | .camera.position.y = (4.5 - $cy)
      | if $zoom then .camera.scale.x = $zoom | .camera.scale.y = $zoom else . end
      | .entities |= map(untargeted)
      | .entities += [range($drones | length) as $i | $drones[$i] as $d
          | $shotgun | untargeted
          | .name = "Still Drone \($i)" | .["is instance"] = false | .prefab_link.prefab_path = ""
          | if $d[2] then .components.Combat.ingame_name = $d[2] else . end
          | .transform.position.x = $d[0] | .transform.position.y = $d[1]
          | .behaviors["Shotgun Drone"] |= (.m_AlertRange = 0 | .m_AttackRange = 0
              | .["way points"].spawn_pos = {x: $d[0], y: $d[1]} | .["way points"].rel_points = [])]' \
      "$level" > "$work/$1.area.json"
  }
  # shooter NAME X1 X2 X Y: a copy of the level, camera targets kept, with
  # Player One at x X1 and Player Two at X2 and the shotgun drone holding
  # still at (X, Y), read from the level file rather than its prefab, its
  # own camera targets pulling only within a unit of the players: only the
  # hold on a drone that fires brings it into view.
  shooter() {
    jq --argjson x1 "$2" --argjson x2 "$3" --argjson x "$4" --argjson y "$5" '
      def near: (.components.CameraTarget | objects) |= (.innerAttractorRad = 0.5 | .outerAttractorRad = 1)
        | .children |= map(near);
      .entities |= map(
        if .name == "Player One" then .transform.position.x = $x1
        elif .name == "Player Two" then .transform.position.x = $x2
        elif .name == "Drone_Shotgun"
        then near | .["is instance"] = false | .prefab_link.prefab_path = ""
          | .transform.position.x = $x | .transform.position.y = $y
          | .behaviors["Shotgun Drone"]["way points"] |= (.spawn_pos = {x: $x, y: $y} | .rel_points = [])
        else . end)' "$level" > "$work/$1.area.json"
  }

  local W H shot zoom
  zoom="$(jq -r '.camera.scale.x' "$level")"
  # A bar's width in pixels at the level's zoom: 3 units of a 16-unit view.
  barpx() { awk -v w="$W" -v s="$zoom" 'BEGIN { printf "%d\n", 3 * s * w / 16 }'; }
  # bars: one line "X Y W H" per health bar's fill on the screenshot, at
  # least MIN pixels wide (a quarter of a bar at the level's zoom unless
  # given).
  bars() {
    convert "$shot" -color-matrix '1 0 -1 0 1 -1 0 0 0' -channel R -threshold 5% -channel G -threshold 2% +channel \
      -channel RG -separate -evaluate-sequence min -morphology Close Rectangle:9x1 \
      -define connected-components:verbose=true -define connected-components:area-threshold=100 \
      -connected-components 8 null: 2>/dev/null |
      awk -v min="${1:-$(( $(barpx) / 4 ))}" 'NR > 1 && $NF == "gray(255)" { split($2, g, /[x+]/)
        if (g[1] >= min && g[1] >= 8 * g[2] && g[1] <= 40 * g[2]) print g[3], g[4], g[1], g[2] }'
  }
  # labels: one line "X Y W H TX TW" per label on the screenshot: the bar's
  # fill box and the horizontal extent of the name's text above it.
  labels() {
    local x y w h
    bars |
      while read -r x y w h; do
        local top=$(( y - 3 * h )) text
        [ "$top" -ge 0 ] || top=0
        [ "$y" -gt "$top" ] || continue
        # The name: light grey pixels in the band above the bar, from a
        # little left of it to a little right of it.
        local left=$(( x - w / 10 )); [ "$left" -ge 0 ] || left=0
        text="$(convert "$shot" -crop "$(( w + w / 5 ))x$(( y - top ))+$left+$top" +repage \
          -fx '(min(r, min(g, b)) > 0.45 && max(r, max(g, b)) - min(r, min(g, b)) < 0.12) ? 1 : 0' \
          -format '%@' info: 2>/dev/null)"
        # No text: the trim box is the whole crop or empty.
        local tw tx
        tw="${text%%x*}"; tx="$(awk -v g="$text" 'BEGIN { split(g, a, "+"); print a[2] }')"
        [ -n "$tw" ] && [ "$tw" -gt 0 ] && [ "$tw" -lt "$(( w + w / 5 ))" ] || continue
        [ "$tw" -ge "$(( w * 7 / 10 ))" ] || continue
        echo "$x $y $w $h $(( left + tx )) $tw"
      done
  }
  # whole LABELS: each label's bar is full width (a bar cut by the screen's
  # side is narrower; a whole one may end flush with it) and its name keeps
  # away from the screen's sides.
  whole() {
    local full x y w h tx tw
    full="$(barpx)"
    while read -r x y w h tx tw; do
      [ "$w" -ge "$(( full * 9 / 10 ))" ] || report+="a bar only $w pixels wide at $x,$y (whole: $full)"$'\n'
      [ "$tx" -gt 0 ] && [ "$(( tx + tw ))" -lt "$W" ] || report+="the name above $x,$y touches the screen's side"$'\n'
    done <<< "$1"
  }
  # apart LABELS: no two labels (name band and bar) overlap.
  apart() {
    local bad
    bad="$(awk '{ x0[NR] = $1; x1[NR] = $1 + $3; y1[NR] = $2 + $4; y0[NR] = $2 - 3 * $4 / 2 }
      END { for (i = 1; i <= NR; ++i) for (j = i + 1; j <= NR; ++j)
        if (x0[i] < x1[j] && x0[j] < x1[i] && y0[i] < y1[j] && y0[j] < y1[i])
          printf "labels at %d,%d and %d,%d overlap\n", x0[i], y1[i], x0[j], y1[j] }' <<< "$1")"
    [ -z "$bad" ] || report+="$bad"$'\n'
  }

  # show NAME CHECKS: opens the copy NAME and waits for a picture that
  # passes the checks (show_level in smoke_lib.sh).
  show() { show_level "$1" "$work/$1.area.json" "$2"; }

  # whole_and_apart COUNT WORD: that many labels (found), each whole, apart.
  whole_and_apart() {
    found="$(labels)"
    [ "$(grep -c . <<< "$found")" = "$1" ] || { report+="not $2 labels but: ${found:-none}"$'\n'; return 1; }
    whole "$found"
    apart "$found"
  }
  # Two drones 2 units apart (their bars are 3 wide): two labels, whole, apart.
  side_by_side() {
    local found
    whole_and_apart 2 two
  }
  # Drones whose labels, where they ask to be, would stick out of the view
  # on the left, on the right and at the top.
  at_edges() {
    local found
    whole_and_apart 3 three || return
    awk -v w="$W" -v h="$H" '{ if ($1 < w / 10) l = 1; if ($1 + $3 > w * 9 / 10) r = 1; if ($2 < h / 5) t = 1 }
      END { exit !(l && r && t) }' <<< "$found" || report+="no label at the left, right or top edge: $found"$'\n'
  }

  # lit GEOMETRY: "PIECES HEIGHT" of the lit pixels in that part of the
  # screenshot: those brighter than midway between the part's median grey
  # (its background) and its brightest (the 99th percentile: a name's
  # strokes); how many pieces they fall into and how high they stand.
  lit() {
    local t img n trim
    t="$(convert "$shot" -crop "$1" +repage -colorspace gray -depth 8 txt:- |
      awk -F'[()]' 'NR > 1 { split($2, a, ","); print int(a[1]) }' | sort -n |
      awk '{ v[NR] = $1 } END { printf "%f\n", (v[int(NR / 2) + 1] + v[int(NR * 0.99)]) / 2 / 255 * 100 }')"
    img="$work/lit.png"
    convert "$shot" -crop "$1" +repage -colorspace gray -threshold "$t%" "$img"
    n="$(convert "$img" -define connected-components:verbose=true -define connected-components:area-threshold=1 \
      -connected-components 8 null: 2>/dev/null | awk 'NR > 1 && $NF == "gray(255)"' | grep -c .)"
    trim="$(convert "$img" -format '%@' info: 2>/dev/null)"
    trim="${trim#*x}"
    echo "$n ${trim%%+*}"
  }
  # Every name readable (see zoomed at the top): above each bar, in a band
  # twice the bar's height, its name's lit pixels stand at least 10 pixels
  # high at 1280 x 720 and fall into the pieces of "Gatling Drone" or "Boss
  # Drone"; COUNT bars (at least 3/4 of a unit wide), one of them the boss's.
  readable() {
    local found x y w h band pieces high least boss=0 gatling=0
    found="$(bars $(( W * 3 / 64 )))"
    [ "$(grep -c . <<< "$found")" = "$1" ] || { report+="not $1 bars but: ${found:-none}"$'\n'; return; }
    least=$(( H * 10 / 720 ))
    while read -r x y w h; do
      band=$(( 2 * h )); [ "$band" -le "$y" ] || band="$y"
      read -r pieces high <<< "$(lit "$(( w + w / 5 ))x$band+$(( x > 2 ? x - 2 : 0 ))+$(( y - band ))")"
      [ -n "$high" ] && [ "$high" -ge "$least" ] ||
        report+="the name over the bar at $x,$y is ${high:-0} pixels high (at least $least)"$'\n'
      case "$pieces" in
        13) gatling=$(( gatling + 1 )) ;;
        9) boss=$(( boss + 1 )) ;;
        *) report+="the name over the bar at $x,$y falls into $pieces pieces (13 or 9 wanted)"$'\n' ;;
      esac
    done <<< "$found"
    [ "$boss" = 1 ] && [ "$gatling" = "$(( $1 - 1 ))" ] || report+="$boss boss names and $gatling others read"$'\n'
  }
  four_readable() { readable 4; }
  # Only the label of the drone inside the view (at screen x IN), none at
  # the right edge for the one beyond it.
  one_inside() {
    local found x y w h tx tw
    found="$(labels)"
    [ "$(grep -c . <<< "$found")" = 1 ] || { report+="not one label but: ${found:-none}"$'\n'; return; }
    read -r x y w h tx tw <<< "$found"
    [ "$(( x + w ))" -lt "$(( W * 3 / 4 ))" ] || report+="the label at $x,$y is not the inside drone's"$'\n'
  }

  # The shotgun drone whole on the screen (its eye below its label, a
  # drone's radius from every side of the screen), after Player One was hit (the right end of the HUD's cyan bar is
  # gone), in every picture for 5 seconds and at least 4 pictures. A picture without it may be a
  # flash of a hit: two in a row end the wait. Every picture is kept.
  local since="" misses=0 taken=0 seen_in=0
  held_in_view() {
    local found seen="" x y w h tx tw n box
    taken=$(( taken + 1 ))
    cp "$shot" "$work/held-$taken.png"
    found="$(labels)"
    while read -r x y w h tx tw; do
      [ -n "$x" ] && [ "$x" -gt 0 ] && [ "$(( x + w ))" -lt "$W" ] && [ "$y" -gt 0 ] || continue
      local left=$(( x - w / 2 )); [ "$left" -ge 0 ] || left=0
      # The eye's box, and the drone's radius (0.65 units; the fill is 2.9
      # of the bar's 3) at the zoom the bar shows.
      local eye r ex ey ew eh
      eye="$(convert "$shot" -crop "$(( 2 * w ))x$(( w + h ))+$left+$y" +repage \
        -fx '(r > 0.65 && g < 0.45 && b < 0.5) ? 1 : 0' -format '%[fx:int(mean * w * h + 0.5)] %@' info:)"
      read -r n box <<< "$eye"
      [ "$n" -ge 3 ] || continue
      IFS='x+' read -r ew eh ex ey <<< "$box"
      ex=$(( left + ex )); ey=$(( y + ey )); r=$(( w * 65 / 290 ))
      [ "$ex" -ge "$r" ] && [ "$(( ex + ew ))" -le "$(( W - r ))" ] && [ "$ey" -ge "$r" ] &&
        [ "$(( ey + eh ))" -le "$(( H - r ))" ] && seen="$x,$y"
    done <<< "$found"
    local hit
    hit="$(convert "$shot" -format "%[fx:p{$(( W * 355 / 1600 )),$(( H * 38 / 900 ))}.b > p{$(( W * 355 / 1600 )),$(( H * 38 / 900 ))}.r + 0.1 ? 0 : 1]" info:)"
    local now
    now="$(date +%s)"
    if [ -n "$seen" ] && [ "$hit" = 1 ]; then
      misses=0
      seen_in=$(( seen_in + 1 ))
      [ -n "$since" ] || since="$now"
      [ "$(( now - since ))" -ge 5 ] && [ "$seen_in" -ge 4 ] ||
        report+="in view for $(( now - since )) s and $seen_in pictures so far"$'\n'
    elif [ -n "$since" ]; then
      misses=$(( misses + 1 ))
      report+="out of view $(( now - since )) s after it was first seen held (picture $taken; labels: ${found:-none})"$'\n'
      [ "$misses" -lt 2 ] || given_up=1
    else
      [ -n "$seen" ] || report+="no drone label with its eye below (labels: ${found:-none})"$'\n'
      [ "$hit" = 1 ] || report+="Player One not hit"$'\n'
    fi
  }

  still pair 14 0.5 '[[13, -1], [15, -1]]'
  show pair side_by_side
  still edges 14 0.5 '[[4.3, -1], [23.7, -1], [14, -4]]'
  show edges at_edges
  # The boss arena at 0.31: the view 51.6 units wide; the drones high, so
  # that their names stand against the evening sky.
  still zoomed 800 -1.5 '[[790, -10.5, "Gatling Drone"], [800, -12, "Gatling Drone"], [812, -10, "Gatling Drone"]]' 0.31
  show zoomed four_readable
  # At the level's zoom the view is 20 units wide: x 4 to 24. A drone's
  # body is 1.3 across; its label, where it asks to be, reaches 1.5 to the
  # left of it.
  still beyond 14 0.5 '[[24.9, 0, "Bomber Drone"], [12, 0, "Shotgun Drone"]]'
  show beyond one_inside
  shooter held 26 5 33 1
  show held held_in_view

  end_screens "labels of drones side by side and at the view's edges are whole and apart; a firing drone stays in view"
}

export -f run
export exe root level
exec "$root/tools/with_display.sh" bash -c run
