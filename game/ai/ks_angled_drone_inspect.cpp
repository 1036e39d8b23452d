// The editor fields of the angled drone and its bullets.

#include "game/ai/ks_angled_drone.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

void AngledDrone::onInspect() {
    m_Bullet.inspect("bullet");
    m_WayPoints.inspect("way points");
    editor::inspect("m_AlertRange", &m_AlertRange);
    editor::inspect("m_AttackRange", &m_AttackRange);
    editor::inspect("m_Degrees", &m_Degrees);
    editor::inspect("m_DistanceFromPlayer", &m_DistanceFromPlayer);
}

void AngledBullet::onInspect() { m_Bullet.inspect("bullet"); }

}  // namespace game
