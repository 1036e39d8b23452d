#include <imgui.h>

#include "game/ai/ks_gatling_drone.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

void GatlingDrone::onInspect() {
    m_Bullet.inspect("bullet");
    editor::inspect("alert range", &m_AlertRange);
    editor::inspect("attack range", &m_AttackRange);
    m_DetectionTimer.inspect("alert time");
    m_FireRateTimer.inspect("fire rate");
    m_WayPointData.inspect("way point settings");
}

}  // namespace game
