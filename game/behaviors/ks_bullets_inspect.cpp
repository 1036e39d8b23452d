// The editor fields of the bullet behaviours.

#include <imgui.h>

#include "game/behaviors/ks_bullets.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

namespace {

// The smallest steering speed and force the editor lets through.
}  // namespace

void BulletMovement::onInspect() {
    editor::inspect("speed", &m_speed);
    editor::inspect("use impact decal", &m_useImpactDecal);
    if (m_useImpactDecal) editor::inspect("impact decal", &m_impactDecal.prefab_path);
}

void TimedDestruction::onInspect() { editor::inspect("lifetime", &m_lifetime); }

// The steering limits, kept in range: speed and force stay above zero, a
// radius of 0 switches the slow-down off.
void HomingBullet::onInspect() { m_follow.inspect("homing settings"); }

}  // namespace game
