#!/usr/bin/env bash
# The main level with behaviour fields naming assets of the wrong kind (a
# surface's footstep and an ambient sound naming a material and a texture,
# the contact effect naming an area, the arena wall naming a sound, the
# gatling drone's bullet naming a sound and the turret prefab's bullet naming
# a material), component fields naming files of another kind by their path
# (a sprite's material naming a prefab, an audio handle naming a particle
# effect), a collider radius given as the text "nan", and prefabs made many
# times naming a material for a prefab (the angled drone, four times in the
# level; Player Two's bullet, once a shot): the real program reports each
# once, naming the file, the field and both kinds (the radius: the value as
# written), and nothing more while both players run, jump and shoot over the
# damaged surface. The level's instances of the turret and the angled drone
# still hold the bullet their prefabs named before: those values are said
# once as not read (the prefab's empty field is what they take). Runs from a scratch folder whose assets/ links to the
# tree's, with the damaged level and copies of the prefabs.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work log
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$work/assets/areas"
  for entry in "$root"/assets/*; do
    case "$(basename "$entry")" in areas | prefabs) ;; *) ln -s "$entry" "$work/assets/" ;; esac
  done
  for entry in "$root"/assets/areas/*; do
    [ "$(basename "$entry")" = NewMainLevel.area.json ] || ln -s "$entry" "$work/assets/areas/"
  done
  cp -r "$root/assets/prefabs" "$work/assets/"

  local wall="assets/materials/level/wall.material.json"
  local picture="assets/graphics/ui/hud/shield_full.png"
  local area="assets/areas/NewMainLevel.area.json"
  local bullet="assets/materials/bullet.material.json"
  local turret_prefab="assets/prefabs/Level/Turret.prefab.json" effect="assets/particle_fx/SparksVFX.pfx"
  # Each entity's first behaviour of the kind is damaged.
  jq --arg wall "$wall" --arg picture "$picture" --arg area "$area" --arg turret "$turret_prefab" \
    --arg effect "$effect" '
    def damage(f): if (.behaviors | type) == "object" then f else . end;
    .entities |= map(
      if .name == "Barbed Wire" then .components.Sprite.material = $turret
      elif .name == "Boss Arena" then .components.Audio.handles.hum = {"name": $effect, "isLooping": true}
      elif .name == "Explosive Barrel" then .components.Collider.circle_radius = "nan"
      elif .name == "Ground Start" then damage(
          .behaviors.PlatformMaterial.footstepName = $wall
          | .behaviors["Particles On Contact"].Effect = $area)
      elif .name == "Gate Hum" then damage(.behaviors.AudioToEntity["sound name"] = $picture)
      elif .name == "Arena" then damage(.behaviors.ArenaStarterBehavior["block material"] = "droneidle")
      elif .name == "Gatling Drone" then
        damage(.behaviors["Gatling Drone"].m_MovementWayPoints.bullet_prefab.prefab_path = "droneidle")
      else . end)' "$root/$area" >"$work/$area" || { echo "jq failed on the level"; return 1; }
  jq --arg bullet "$bullet" '.behavior_data.Turret.m_BulletData.bullet_prefab.prefab_path = $bullet' \
    "$root/assets/prefabs/Level/Turret.prefab.json" >"$work/assets/prefabs/Level/Turret.prefab.json" ||
    { echo "jq failed on the turret"; return 1; }
  local angled="assets/prefabs/Enemies/Drone_Angled.prefab.json"
  local shot="assets/prefabs/Players/Player_Basic_Bullet_Red_Impact.prefab.json"
  jq --arg bullet "$bullet" '.behavior_data["Angled Drone"].bullet.bullet_prefab.prefab_path = $bullet' \
    "$root/$angled" >"$work/$angled" || { echo "jq failed on the angled drone"; return 1; }
  jq --arg bullet "$bullet" '.behavior_data["Bullet Movement"].ImpactDecal.prefab_path = $bullet' \
    "$root/$shot" >"$work/$shot" || { echo "jq failed on the bullet"; return 1; }

  log="$work/log.txt"
  cd "$work"
  "$exe" -l "$area" >"$log" 2>&1 &
  local pid=$!
  wait_for log_has_or_gone "$log" "$pid" "Playing the level"
  if ! grep -qF "Playing the level" "$log"; then
    echo "the level did not start"; cat "$log"; kill -9 "$pid" 2>/dev/null; return 1
  fi
  local win=""
  wait_for_window "$pid"
  if [ -z "$win" ] || ! wait_for screen_has_colours 16; then
    echo "the level was not drawn"; cat "$log"; kill -9 "$pid" 2>/dev/null; return 1
  fi

  # Both players run right and jump, landing on the damaged surface, Player
  # Two shooting as they go: the screen changes once they have moved, again
  # once they have jumped, and twice more as they run on (the view follows
  # them), by which time both have come down again.
  local before="$work/before.png" now="$work/now.png"
  moved() {
    import -window root "$now" 2>/dev/null || return 1
    compare -metric AE "$before" "$now" null: 2>&1 | awk '{ exit !($1 > 20000) }'
  }
  look() { import -window root "$before"; }
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  local ok=0
  xdotool keydown d keydown Right
  look; wait_for moved || ok=1
  look; xdotool key --delay 300 w Up m w Up m
  wait_for moved || ok=1
  look; xdotool key --delay 200 m m m
  wait_for moved || ok=1
  look; xdotool key --delay 200 m m m
  wait_for moved || ok=1
  # Player Two's bullets are made from their prefab shot by shot. The
  # trigger is read once a frame, so at the sanitizer build's frame rates a
  # tap can fall between two frames and fire nothing: the key is held until
  # the first shot is reported, and on while the view changes twice more as
  # the players run on, for more shots from the same prefab.
  xdotool keydown m
  if ! wait_for grep -qF "[$shot] field" "$log"; then echo "Player Two did not shoot"; ok=1; fi
  look; wait_for moved || ok=1
  look; wait_for moved || ok=1
  xdotool keyup m keyup d keyup Right
  if ! quit_with_shift_escape "$win" "$pid"; then
    echo "still running after Shift+Escape"; cat "$log"; kill -9 "$pid"; return 1
  fi
  wait "$pid"
  local status=$?
  cat "$log"
  [ "$status" = 0 ] || { echo "exit status $status"; return 1; }
  [ "$ok" = 0 ] || { echo "the players did not move"; return 1; }

  local file="[$area]" turret="[assets/prefabs/Level/Turret.prefab.json]"
  local expected=(
    "$file field \"Sprite/material\" of the entity [Barbed Wire]: the asset [$turret_prefab] is a prefab, not a material; the field is left empty."
    "$file field \"Audio/handles/hum\" of the entity [Boss Arena]: the asset [$effect] is a particle effect, not a sound; the field is left empty."
    "$file field \"Collider/circle_radius\" of the entity [Explosive Barrel]: a radius of \"nan\" is text, not a number; it is ignored."
    "[$angled] field \"Angled Drone/bullet/bullet_prefab\" of the entity [Drone_Angled]: the asset [$bullet] is a material, not a prefab; the field is left empty."
    "[$shot] field \"Bullet Movement/ImpactDecal\" of the entity [Red Bullet]: the asset [$bullet] is a material, not a prefab; the field is left empty."
    "$file field \"PlatformMaterial/footstepName\" of the entity [Ground Start]: the asset [$wall] is a material, not a sound; the field is left empty."
    "$file field \"Particles On Contact/Effect\" of the entity [Ground Start]: the asset [$area] is an area, not a particle effect; the field is left empty."
    "$file field \"AudioToEntity/sound name\" of the entity [Gate Hum]: the asset [$picture] is a texture, not a sound; the field is left empty."
    "$file field \"ArenaStarterBehavior/block material\" of the entity [Arena]: the asset [droneidle] is a sound, not a material; the field is left empty."
    "$file field \"Gatling Drone/m_MovementWayPoints/bullet_prefab\" of the entity [Gatling Drone]: the asset [droneidle] is a sound, not a prefab; the field is left empty."
    "$turret field \"Turret/m_BulletData/bullet_prefab\" of the entity [Turret]: the asset [$bullet] is a material, not a prefab; the field is left empty."
    "$file field \"Turret/m_BulletData/bullet_prefab/prefab_path\" of the entity [Turret]: the value \"assets/prefabs/Enemies/Bullet_Basic.prefab.json\" is not read: an instance takes its components and behaviours from its prefab, which gives \"\", and a save writes that."
    "$file field \"Angled Drone/bullet/bullet_prefab/prefab_path\" of the entity [Drone_Angled]: the value \"assets/prefabs/Enemies/Bullet_Basic.prefab.json\" is not read: an instance takes its components and behaviours from its prefab, which gives \"\", and a save writes that."
    "$file field \"Angled Drone/bullet/bullet_prefab/prefab_path\": the mistake said for the entity [Drone_Angled] ("
  )
  local line failed=0
  for line in "${expected[@]}"; do
    local n
    n="$(grep -cF "$line" "$log")"
    [ "$n" = 1 ] || { echo "seen $n times: $line"; failed=1; }
  done
  # Those are the only error lines, and no sound is missing in play.
  local errors
  errors="$(error_lines "$log" | wc -l)"
  [ "$errors" = "${#expected[@]}" ] || { echo "$errors error lines, ${#expected[@]} expected"; failed=1; }
  if grep -qF "Unable to play effect" "$log"; then echo "a sound was missing in play"; failed=1; fi
  return "$failed"
}

export -f run
export exe root
exec "$root/tools/with_display.sh" bash -c run
