// The editor fields of the shoot juke drone.

#include "game/ai/ks_shoot_juke_drone.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void ShootJukeDrone::onInspect() { editor::inspectFields(*this); }

}  // namespace game
