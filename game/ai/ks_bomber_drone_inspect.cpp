// The editor fields of the bomber drone.

#include "game/ai/ks_bomber_drone.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

void BomberDrone::onInspect() {
    editor::inspect("distance above player", &m_DistanceAbovePlayer);
    editor::inspect("alert range", &m_AlertRange);
    editor::inspect("attack range", &m_AttackRange);
    m_BulletData.inspect("bullet");
    m_BombTimer.inspect("bomb fire rate");
    m_MovementWayPoints.inspect("movement way point");
    m_FollowWayPoints.inspect("follow way point");
}

}  // namespace game
