// The editor fields of the bullet behaviours.

#include <imgui.h>

#include "game/behaviors/ks_bullets.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

namespace {

// The smallest steering speed and force the editor lets through.
constexpr float kMinimumSteering = 1e-5f;

}  // namespace

void BulletMovement::onInspect() {
    editor::inspect("speed", &m_speed);
    editor::inspect("use impact decal", &m_useImpactDecal);
    if (m_useImpactDecal) editor::inspect("impact decal", &m_impactDecal.prefab_path);
}

void TimedDestruction::onInspect() { editor::inspect("lifetime", &m_lifetime); }

// The steering limits, kept in range: speed and force stay above zero, a
// radius of 0 switches the slow-down off.
void HomingBullet::onInspect() {
    if (!ImGui::TreeNode("homing settings")) return;
    if (editor::inspect("max speed", &m_maxSpeed) && m_maxSpeed <= kMinimumSteering) m_maxSpeed = kMinimumSteering;
    if (editor::inspect("max force", &m_maxForce) && m_maxForce <= kMinimumSteering) m_maxForce = kMinimumSteering;
    if (editor::inspect("arrive radius (= 0.0f means disabled)", &m_arriveRadius) && m_arriveRadius <= 0.0f)
        m_arriveRadius = 0.0f;
    ImGui::TreePop();
}

}  // namespace game
