// The editor fields of the level objects: arenas, checkpoints, door buttons,
// platforms and turrets.

#include <imgui.h>

#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_checkpoint.h"
#include "game/behaviors/ks_door_button.h"
#include "game/behaviors/ks_platforms.h"
#include "game/behaviors/ks_turret.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void Checkpoint::onInspect() { editor::inspectFields(*this); }

void DoorButton::onInspect() { editor::inspectFields(*this); }

void PlatformFloat::onInspect() {
    editor::inspectFields(*this);
    if (ImGui::Button("Commit Waypoints")) commitWaypoints();
}

// The kind is not saved: a loaded material shows STONE until one is chosen.
void PlatformMaterial::onInspect() {
    std::int32_t kind = m_kind;
    if (editor::inspectEnum("material", kKindNames, &kind)) setKind(kind);
}

void ArenaStarterBehavior::onInspect() {
    ImGui::Text("# Enemies (%u)", m_enemyCount);
    ImGui::Text("# Players (%u)", m_playerCount);
    editor::inspectFields(*this);
}

void Turret::onInspect() { editor::inspectFields(*this); }

}  // namespace game
