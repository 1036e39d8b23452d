// The editor fields of the boss drone.

#include "game/ai/ks_boss_drone.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void BossDrone::onInspect() { editor::inspectFields(*this); }

}  // namespace game
