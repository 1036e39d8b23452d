// The editor fields of the burst fire drone.

#include "game/ai/ks_burst_fire_drone.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

void BurstFireDrone::onInspect() {
    m_BulletData.inspect("bullet");
    m_WayPoints.inspect("way points");
    editor::inspect("m_AlertRange", &m_AlertRange);
    editor::inspect("m_AttackRange", &m_AttackRange);
    editor::inspect("Time Between Burst", &m_BurstTimer.time);
    editor::inspect("Time Between Bullet", &m_FireRateTimer.time);
    editor::inspect("m_NumBulletsInBurst", &m_NumBulletsInBurst);
    editor::inspect("m_NumBulletsInBurstCounter", &m_NumBulletsInBurstCounter);
    editor::inspect("m_IsPurple", &m_IsPurple);
    editor::inspect("wall blocking distance", &blockDist);
    editor::inspect("eye dist", &eyeDist);
}

}  // namespace game
