#include <imgui.h>

#include "game/ai/ks_spawner_drone.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

void SpawnerDrone::onInspect() {
    m_Bullet.inspect("bullet");
    editor::inspect("alert time", &m_AlertTimer.time);
    editor::inspect("attack range", &m_AttackRange);
    if (editor::inspect("fire rate", &m_FireRateTimer.time) && m_FireRateTimer.time < 1e-5f)
        m_FireRateTimer.time = 1e-5f;
    m_WayPointData.inspect("way point settings");
}

}  // namespace game
