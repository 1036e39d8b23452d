#pragma once
// Playing the edited area from the editor is a trial run: what the area was
// when play began is kept, comes back when the engine returns to editor mode,
// and is what a save made meanwhile writes. What the game did to the area
// while it ran (bodies moved, drones shot down, pickups taken, values the
// behaviours derive) never reaches the designer's file.

#include <string>

namespace oska {
class Area;
class Engine;
class JsonValue;
}  // namespace oska

namespace editor {

// At the start of every fixed step, once the engine has taken its new mode:
// leaving editor mode keeps the edited area; coming back restores it.
void followEngineMode(oska::Engine& engine);
// The area as it was when play began, while the engine plays or is paused
// after play began from editor mode; null otherwise, or for another area.
const oska::JsonValue* areaBeforePlay(const oska::Area& area);
// Forgets the kept area (the editor closes, another area is opened).
void forgetAreaBeforePlay();

}  // namespace editor
