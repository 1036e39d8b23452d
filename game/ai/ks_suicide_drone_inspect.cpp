// The editor fields of the suicide drone.

#include "game/ai/ks_suicide_drone.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void SuicideDrone::onInspect() { editor::inspectFields(*this); }

}  // namespace game
