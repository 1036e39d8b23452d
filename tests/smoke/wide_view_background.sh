#!/usr/bin/env bash
# The main level's background covers the whole view however far the camera
# zooms out, on the screen of the real program. Copies of the level hold the
# view still (no camera targets) at a fight's zoom in the middle of the
# level, and at the smallest zoom the camera takes (0.05: the whole level is
# a strip across the screen) centred on the top-left and the bottom-right
# corners of the level's bounds. Each copy clears the screen to magenta, a
# colour the level shows nowhere but in specks: wherever no background is
# drawn the clear colour shows, so once the level is on the screen (both HUD
# bars drawn) no run of magenta pixels may cross the screen. The program's
# log must hold no error line.
# Keeps the screenshots and logs in a temporary folder when a check fails.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
level="assets/areas/NewMainLevel.area.json"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work failed
  begin_screens

  # wide NAME ZOOM CX CY: a copy of the level with the view centred on
  # (CX, CY) at ZOOM, no camera target anywhere and a magenta clear colour.
  wide() {
    jq --argjson z "$2" --argjson cx "$3" --argjson cy "$4" '
      def untargeted: del(.components.CameraTarget) | .children |= map(untargeted);
      .camera.position.x = (8 - $cx) | .camera.position.y = (4.5 - $cy)
      | .camera.scale.x = $z | .camera.scale.y = $z
      | .camera.clear_color = {r: 1, g: 0, b: 1, a: 1}
      | .entities |= map(untargeted)' "$level" > "$work/$1.area.json"
  }

  local W H shot
  # covered: the HUD is drawn and no stretch of the clear colour (red and
  # blue both well above green) W/80 pixels long runs across or down the
  # screen. Single pixels of that colour are the screen's colour fringes on
  # text and lights; a layer that ends inside the view, or a seam between
  # two, leaves long runs. Says where they lie.
  covered() {
    hud_shows || { report+="no HUD bars: left $(hud_left), right $(hud_right)"$'\n'; return; }
    local run=$(( W / 80 )) found n box
    found="$(convert "$shot" -color-matrix '1 -1 0 0 -1 1 0 0 0' \
      -channel R -threshold 30% -channel G -threshold 30% +channel \
      -channel RG -separate +channel -evaluate-sequence min -write mpr:clear +delete \
      \( mpr:clear -morphology Erode "Rectangle:${run}x1" \) \( mpr:clear -morphology Erode "Rectangle:1x${run}" \) \
      -compose Lighten -composite -format '%[fx:int(mean * w * h + 0.5)] %@' info: 2>/dev/null)"
    read -r n box <<< "$found"
    [ "${n:-1}" = 0 ] || report+="$n pixels of the clear colour in runs of $run or more, within $box of the ${W}x$H screen"$'\n'
  }

  show() {
    wide "$1" "$2" "$3" "$4"
    show_level "$1" "$work/$1.area.json" covered
  }

  # About as far out as the camera goes for a fight: the view's height is
  # the bounds' height.
  show fight 0.2587 465 -12.6
  # The camera's smallest zoom, centred on the bounds' corners.
  show corner_top_left 0.05 -3 -30
  show corner_bottom_right 0.05 883 4.75

  end_screens "the background covers the view at a fight's zoom and at the camera's smallest zoom"
}

export -f run
export exe root level
exec "$root/tools/with_display.sh" bash -c run
