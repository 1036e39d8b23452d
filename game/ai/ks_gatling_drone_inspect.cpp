/*
 * Shows the gatling drone's fields() in the editor through the shared helper.
 */
#include <imgui.h>

#include "game/ai/ks_gatling_drone.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void GatlingDrone::onInspect() { editor::inspectFields(*this); }

}  // namespace game
