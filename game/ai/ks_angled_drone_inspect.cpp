// The editor fields of the angled drone and its bullets.

#include "game/ai/ks_angled_drone.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void AngledDrone::onInspect() { editor::inspectFields(*this); }

void AngledBullet::onInspect() { editor::inspectFields(*this); }

}  // namespace game
