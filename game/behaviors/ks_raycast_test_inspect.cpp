// The editor fields of the ray-casting test behaviour.

#include "game/behaviors/ks_raycast_test.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void RaycastTest::onInspect() { editor::inspectFields(*this); }

}  // namespace game
