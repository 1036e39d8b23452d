#!/usr/bin/env bash
# Starts the program as a player does (no arguments: splash, then the title),
# skips the splash and chooses START GAME with the keyboard, waits until the
# main level shows and checks screenshots of it: not one flat colour, both HUD
# bars where the HUD draws them, the ground's colour below the floor line and
# above it something else, and each player's skin-coloured pixels in the box
# where the camera rules put that player. Keeps the last screenshot and the
# program's log in a temporary folder when a check fails.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
level="assets/areas/NewMainLevel.area.json"

# ---- where the level's start shows on the screen, in view units (16 x 9) ----------
# The players rest on the ground below their start positions. Each player's
# "ctrg" child is the camera's primary target; at rest, facing right with an
# idle stick, the player's behaviours ease it 2.5 units ahead. The camera
# moves until the midpoint of the two targets is at the view's centre (8, 4.5),
# kept inside the level's bounds. The zoom stays as the level file sets it
# while it is at or above the camera system's largest zoom level (0.6) and the
# targets fit the inner frame: above the limit it only coasts down by a
# step that would leave it below 1.2 times the limit, which is refused.
read_layout() {
  jq -r '
    def player($n): .entities[] | select(.name == $n);
    def half_height($e): [$e.components.Collider.polygon_vertices[].y] | max;
    (player("Player One")) as $p1 | (player("Player Two")) as $p2 |
    # The top of the ground (collision family 2052) under both players.
    ([ .entities[]
      | select(.components.RigidBody.collide_family == 2052 and .components.Collider.polygon_vertices != null)
      | .transform.position as $o
      | [.components.Collider.polygon_vertices[] | {x: (.x + $o.x), y: (.y + $o.y)}] as $v
      | select(([$v[].x] | min) <= ([$p1, $p2] | map(.transform.position.x) | min)
               and ([$v[].x] | max) >= ([$p1, $p2] | map(.transform.position.x) | max))
      | ([$v[].y] | min)
      | select(. >= $p1.transform.position.y) ] | min) as $floor |
    [ .camera.scale.x,
      .bounds.x, .bounds.y, .bounds.width, .bounds.height,
      $p1.transform.position.x, ($floor - half_height($p1)),
      $p2.transform.position.x, ($floor - half_height($p2)),
      $floor ] | @tsv' "$level"
}

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  cd "$root"
  local work log shot
  work="$(mktemp -d)"
  log="$work/program.log"
  shot="$work/screen.png"

  local layout
  layout="$(read_layout)" || { echo "could not read the level $level"; return 1; }
  local zoom bx by bw bh x1 y1 x2 y2 floor
  read -r zoom bx by bw bh x1 y1 x2 y2 floor <<< "$layout"
  if [ -z "$floor" ] || [ "$floor" = "null" ]; then echo "no ground under the players in $level"; return 1; fi
  if ! awk -v s="$zoom" 'BEGIN { exit !(s >= 0.6) }'; then
    echo "the level's camera zoom $zoom is below the camera system's limit 0.6: where it settles is not fixed"
    return 1
  fi
  # The camera's centre m (world), after the bounds; then view = centre + zoom * (p - m).
  local expected
  expected="$(awk -v s="$zoom" -v bx="$bx" -v by="$by" -v bw="$bw" -v bh="$bh" \
                  -v x1="$x1" -v y1="$y1" -v x2="$x2" -v y2="$y2" -v f="$floor" 'BEGIN {
      lean = 2.5
      mx = (x1 + lean + x2 + lean) / 2; my = (y1 + y2) / 2
      if (bw != 0) {
        if (mx - 8 / s < bx) mx = bx + 8 / s
        if (mx + 8 / s > bx + bw) mx = bx + bw - 8 / s
      }
      if (bh != 0) {
        if (my - 4.5 / s < by) my = by + 4.5 / s
        if (my + 4.5 / s > by + bh) my = by + bh - 4.5 / s
      }
      printf "%f %f %f %f %f %f\n", 8 + s * (x1 - mx), 4.5 + s * (y1 - my), 8 + s * (x2 - mx), 4.5 + s * (y2 - my),
             4.5 + s * (f - my), s }')"
  local v1x v1y v2x v2y vfloor s
  read -r v1x v1y v2x v2y vfloor s <<< "$expected"
  echo "expected: Player One at ($v1x, $v1y), Player Two at ($v2x, $v2y), the floor line at y $vfloor (view units)"

  # The ground image's mean colour, 0-255.
  local ground
  ground="$(convert assets/graphics/level/ground.png -format '%[fx:255*mean.r] %[fx:255*mean.g] %[fx:255*mean.b]' info:)"

  "$exe" >"$log" 2>&1 &
  local pid=$!
  local win=""
  fail() {
    printf '%s\n' "$1"
    [ -f "$shot" ] && echo "the last screenshot and the log are in $work"
    tail -n 40 "$log"
    kill "$pid" 2>/dev/null
    return 1
  }
  wait_for_window "$pid"
  [ -n "$win" ] || { fail "no window"; return 1; }

  local W H report
  take_shot() {
    import -window root "$shot" 2>/dev/null || return 1
    read -r W H <<< "$(identify -format '%w %h' "$shot")"
  }
  # crop X0 Y0 X1 Y1: the ImageMagick geometry of a view rectangle, kept on the screen.
  crop() {
    awk -v x0="$1" -v y0="$2" -v x1="$3" -v y1="$4" -v w="$W" -v h="$H" 'BEGIN {
      a = int(x0 * w / 16); b = int(y0 * h / 9); c = int(x1 * w / 16); d = int(y1 * h / 9)
      if (a < 0) a = 0; if (b < 0) b = 0; if (c > w) c = w; if (d > h) d = h
      if (c <= a) c = a + 1; if (d <= b) d = b + 1
      printf "%dx%d+%d+%d\n", c - a, d - b, a, b }'
  }
  # mean X0 Y0 X1 Y1: the mean 8-bit colour of a view rectangle.
  mean() {
    convert "$shot" -crop "$(crop "$@")" +repage -format '%[fx:255*mean.r] %[fx:255*mean.g] %[fx:255*mean.b]' info:
  }
  # skin X0 Y0 X1 Y1: how many pixels of a view rectangle have the players'
  # skin colour (light and warm, with more blue than the lit windows behind).
  skin() {
    convert "$shot" -crop "$(crop "$@")" +repage \
      -fx '(r > 0.7 && g > 0.55 && b > 0.5 && b < 0.75 && r - b > 0.1) ? 1 : 0' \
      -format '%[fx:int(mean * w * h + 0.5)]' info:
  }
  distance() {  # COLOUR COLOUR: how far apart, as points in 8-bit RGB
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " ");
      for (i = 1; i <= 3; i++) d += (x[i] - y[i]) ^ 2; printf "%.0f\n", sqrt(d) }'
  }

  # 1. Through the splash and the title: Return skips the splash; on the title
  # Up gives the keyboard focus to the first button, START GAME, and Return
  # presses it. The title reads the keys once per frame, so each is held for a
  # while; a press the program misses is repeated until the level shows.
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  choose_start_game() {
    alive "$pid" || return 0
    if take_shot && hud_shows; then return 0; fi
    xdotool keydown Up; sleep 0.3; xdotool keyup Up
    xdotool keydown Return; sleep 0.3; xdotool keyup Return
    sleep 0.5
    return 1
  }
  wait_for choose_start_game
  alive "$pid" || { fail "the program ended before the level showed"; return 1; }
  hud_shows || { fail "the level did not show (no HUD bars) after START GAME"; return 1; }

  # 2. The level settles: the players land and the camera closes in.
  picture_is_right() {
    report=""
    alive "$pid" || { report="the program ended"$'\n'; return 0; }
    take_shot || { report="no screenshot"$'\n'; return 1; }
    local colours
    colours="$(identify -format '%k' "$shot")"
    [ "$colours" -ge 100 ] || report+="only $colours colours on the screen"$'\n'
    hud_shows || report+="no HUD bars: left $(hud_left), right $(hud_right)"$'\n'
    # Just below the floor line the ground's colour; just above it the sky,
    # clearly further from it.
    local below above dbelow dabove
    below="$(mean 0 "$(awk -v f="$vfloor" -v s="$s" 'BEGIN { print f + 0.25 * s }')" 16 \
                  "$(awk -v f="$vfloor" -v s="$s" 'BEGIN { print f + 1.0 * s }')")"
    above="$(mean 0 "$(awk -v f="$vfloor" -v s="$s" 'BEGIN { print f - 0.5 * s }')" 16 \
                  "$(awk -v f="$vfloor" -v s="$s" 'BEGIN { print f - 0.25 * s }')")"
    dbelow="$(distance "$below" "$ground")"
    dabove="$(distance "$above" "$ground")"
    [ "$dbelow" -le 30 ] ||
      report+="below the floor line (y $vfloor) the mean colour is $below, the ground's is $ground"$'\n'
    [ "$dabove" -ge $((dbelow + 15)) ] ||
      report+="above the floor line (y $vfloor) the mean colour $above is as near the ground's $ground as below it ($below)"$'\n'
    local who name x y n
    for who in "Player One:$v1x:$v1y" "Player Two:$v2x:$v2y"; do
      IFS=: read -r name x y <<< "$who"
      n="$(skin "$(awk -v x="$x" -v s="$s" 'BEGIN { print x - 0.6 * s }')" \
                "$(awk -v y="$y" -v s="$s" 'BEGIN { print y - 1.5 * s }')" \
                "$(awk -v x="$x" -v s="$s" 'BEGIN { print x + 0.6 * s }')" \
                "$(awk -v y="$y" -v s="$s" 'BEGIN { print y + 0.8 * s }')")"
      [ "$n" -ge 100 ] || report+="$name: $n skin-coloured pixels around view ($x, $y), expected 100 or more"$'\n'
    done
    [ -z "$report" ]
  }
  wait_for picture_is_right
  local failures="$report"
  if [ -n "$failures" ]; then fail "$failures"; return 1; fi

  if ! quit_with_shift_escape "$win" "$pid"; then fail "still running after Shift+Escape"; kill -9 "$pid"; return 1; fi
  wait "$pid"
  local status=$?
  [ "$status" = 0 ] || { fail "exit status $status"; return 1; }
  rm -rf "$work"
  echo "the level shows the HUD, the ground and both players where expected"
}

export -f run read_layout
export exe root level
exec "$root/tools/with_display.sh" bash -c run
