#!/usr/bin/env bash
# The screenshot scripts' check of the program's log fails a level whose
# content is damaged, whatever the shape of the error line: the main level
# is opened from a scratch folder whose billboard material has lost a comma
# (logged as "e:JSON_PARSE_ERROR Line: 4, ...", with no function named), the
# picture itself is taken as it comes once the level plays, and show_level (smoke_lib.sh) must
# report that line and fail. First, the check's grep on lines of every shape
# the log prints.
set -uo pipefail
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
level="assets/areas/NewMainLevel.area.json"
material="assets/materials/level/billboard.material.json"

run() {
  source "$root/tests/smoke/smoke_lib.sh"
  local work failed
  begin_screens

  # Error lines at the log's top level and indented, with and without the
  # function; a warning and a verbose line that name "e:" later on; another
  # program's line.
  printf '%s\n' \
    ' e:[Assets->refuseKind[120]]: the asset is a sound' \
    ' e:JSON_PARSE_ERROR Line: 4, Column: 5, Missing a comma at character#[70]' \
    '         e:[AudioSystem->play[7]]: indented' \
    ' w:[Assets->load[3]]: see e:[x]' \
    ' v:[Engine->start[1]]: e: nothing' \
    'GLFW ERROR [65544] [X11: no gamma ramp]' >"$work/sample.log"
  local found
  found="$(error_lines "$work/sample.log" | cut -d: -f1 | tr '\n' ' ')"
  if [ "$found" != "1 2 3 " ]; then
    echo "error_lines found the lines $found of the sample, expected 1 2 3"
    failed=1
  fi

  # The scratch folder: assets/ links to the tree's, but for a copy of the
  # materials whose billboard lost the comma after its shader.
  local scratch="$work/scratch"
  mkdir -p "$scratch/assets"
  local entry
  for entry in "$root"/assets/*; do
    [ "$(basename "$entry")" = materials ] || ln -s "$entry" "$scratch/assets/"
  done
  cp -r "$root/assets/materials" "$scratch/assets/"
  sed -i '0,/"shader": "TEXTURED",/s//"shader": "TEXTURED"/' "$scratch/$material"
  if jq . "$scratch/$material" >/dev/null 2>&1; then
    echo "the copy of $material is not damaged"; cat "$scratch/$material"; failed=1
  fi

  local W H shot
  # Any picture of the level once it plays (its material loaded by then).
  playing() { grep -qF "Playing the level" "$work/damaged.log" || report="the level does not play yet"; }
  local said
  cd "$scratch" || return 1
  said="$(failed=0; show_level damaged "$level" playing; echo "failed=$failed")"
  cd "$root" || return 1
  echo "$said"
  if ! grep -q '^damaged: error lines in the program' <<< "$said" || ! grep -qF 'e:JSON_PARSE_ERROR' <<< "$said" ||
     ! grep -q '^failed=1$' <<< "$said"; then
    echo "the damaged material's error line did not fail the check"
    failed=1
  fi

  end_screens "the check fails on the damaged material's error line"
}

export -f run
export exe root level material
exec "$root/tools/with_display.sh" bash -c run
