// The editor fields of the damage and shield behaviours.

#include <imgui.h>

#include "game/behaviors/ks_damage.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

void DamageToPlayer::onInspect() {
    editor::inspect("Damage", &m_damage);
    editor::inspect("Invulnable Duration", &m_invulnerableDuration);
}

// The field edits the reset the timers restart from, not a running timer.
void DamageOverTime::onInspect() { editor::inspect("Timer", &m_reset); }

void DamagedAbsorbed::onInspect() {
    ImGui::Text("is active (%s)", m_active ? "true" : "false");
    editor::inspect("Absorbed Amount", &m_absorbedAmount);
}

void ExplodeOnDeath::onInspect() { editor::inspect("Blast Radius", &m_blastRadius); }

void ParticlesOnContact::onInspect() { editor::inspect("Effect", &m_effect, ImGuiInputTextFlags_None); }

}  // namespace game
