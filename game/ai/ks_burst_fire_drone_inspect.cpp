// The editor fields of the burst fire drone.

#include "game/ai/ks_burst_fire_drone.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void BurstFireDrone::onInspect() { editor::inspectFields(*this); }

}  // namespace game
