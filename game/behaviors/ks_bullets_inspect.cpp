// The editor fields of the bullet behaviours.

#include "game/behaviors/ks_bullets.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void BulletMovement::onInspect() {
    // The table comes first, so switching "use impact decal" on there is already seen by the test
    // below and the prefab field appears in the same pass.
    editor::inspectFields(*this);
    if (m_useImpactDecal) editor::inspect("impact decal", &m_impactDecal.prefab_path);
}

void TimedDestruction::onInspect() { editor::inspectFields(*this); }
void BulletStunMovement::onInspect() { editor::inspectFields(*this); }
void HomingBullet::onInspect() { editor::inspectFields(*this); }

}  // namespace game
