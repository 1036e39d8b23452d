// The editor fields of the shotgun drone.

#include "game/ai/ks_shotgun_drone.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

void ShotgunDrone::onInspect() {
    m_Bullet.inspect("bullet");
    m_WayPoints.inspect("way points");
    m_ShotTimer.inspect("Timer");
    editor::inspect("m_AlertRange", &m_AlertRange);
    editor::inspect("m_AttackRange", &m_AttackRange);
    editor::inspect("m_DegreesFromPlayer", &m_DegreesFromPlayer);
}

}  // namespace game
