// The editor fields of the shoot juke drone.

#include "game/ai/ks_shoot_juke_drone.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

void ShootJukeDrone::onInspect() {
    m_Bullet.inspect("bullet");
    m_WayPoints.inspect("way points");
    editor::inspect("m_AlertRange", &m_AlertRange);
    editor::inspect("m_AttackRange", &m_AttackRange);
    editor::inspect("m_Degrees", &m_Degrees);
    editor::inspect("m_DistanceFromPlayer", &m_DistanceFromPlayer);
    editor::inspect("m_NumberOfSplitBullets", &m_NumberOfSplits);
    editor::inspect("timer", &m_SplitDelay);
}

}  // namespace game
