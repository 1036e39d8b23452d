// The editor fields of the bomber drone.

#include "game/ai/ks_bomber_drone.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void BomberDrone::onInspect() { editor::inspectFields(*this); }

}  // namespace game
