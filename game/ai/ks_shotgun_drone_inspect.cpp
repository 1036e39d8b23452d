// The editor fields of the shotgun drone.

#include "game/ai/ks_shotgun_drone.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void ShotgunDrone::onInspect() { editor::inspectFields(*this); }

}  // namespace game
