#!/bin/sh
# Fails when a source outside the editor's own files includes Dear ImGui or
# an editor header. Editor drawing for gameplay and engine types lives in
# their *_inspect.cpp files or under an editor folder; the engine's GUI back
# end and debug tools (engine/debug/) may draw too; everything else must
# build without the GUI.
#
#   no_editor_includes.sh SOURCE_DIR
#
# CHECKED_ROOTS lists the folders whose sources are checked; ALLOWED lists
# (as extended regular expressions on paths relative to SOURCE_DIR) the files
# that may include the GUI. Extend both lists here.
set -eu

src=${1:?usage: no_editor_includes.sh SOURCE_DIR}
cd "$src"

CHECKED_ROOTS="game engine"
ALLOWED='^game/editor/|^engine/debug/|_inspect\.(cpp|h)$'
FORBIDDEN='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]((backends/)?imgui[^">]*|(game/)?editor/[^">]*)[">]'

found=$(find $CHECKED_ROOTS -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort |
        grep -Ev "$ALLOWED" | xargs grep -EHn "$FORBIDDEN" || true)

if [ -n "$found" ]; then
    echo "These sources include Dear ImGui or an editor header; move the drawing to an _inspect.cpp file:"
    echo "$found"
    exit 1
fi
echo "No source under $CHECKED_ROOTS outside the editor's files includes Dear ImGui or an editor header."
