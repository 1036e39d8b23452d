// The editor fields of the boss drone.

#include "game/ai/ks_boss_drone.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

void BossDrone::onInspect() {
    m_bullet.inspect("bullet");
    m_wayPoints.inspect("way points");
    editor::inspect("m_AlertRange", &m_AlertRange);
    editor::inspect("m_AttackRange", &m_AttackRange);
    editor::inspect("m_Degrees", &m_Degrees);
    editor::inspect("m_EyeDist", &m_EyeDist);
    m_shotTimer.inspect("timer");
}

}  // namespace game
