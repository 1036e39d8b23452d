/*
 * Draws the spawner drone's editor fields through the shared inspectFields helper.
 */
#include <imgui.h>

#include "game/ai/ks_spawner_drone.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void SpawnerDrone::onInspect() { editor::inspectFields(*this); }

}  // namespace game
