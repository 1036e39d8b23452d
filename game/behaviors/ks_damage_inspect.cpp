// The editor fields of the damage and shield behaviours.

#include <imgui.h>

#include "game/behaviors/ks_damage.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void DamageToPlayer::onInspect() { editor::inspectFields(*this); }

void DamageOverTime::onInspect() { editor::inspectFields(*this); }

// Unlike its neighbours here, DamagedAbsorbed has no fields() tuple to walk, so its members are
// drawn by hand: the flag as plain text, the amount through its address.
void DamagedAbsorbed::onInspect() {
    ImGui::Text("is active (%s)", m_active ? "true" : "false");
    editor::inspect("Absorbed Amount", &m_absorbedAmount);
}

void ExplodeOnDeath::onInspect() { editor::inspectFields(*this); }

void ParticlesOnContact::onInspect() { editor::inspectFields(*this); }

}  // namespace game
