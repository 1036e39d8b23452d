// The editor fields of the suicide drone.

#include "game/ai/ks_suicide_drone.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

void SuicideDrone::onInspect() {
    editor::inspect("Attack Range", &m_AttackRange);
    m_DetonationTimer.inspect("Detonation Time");
    editor::inspect("Blink Frequency", &m_FrequencyTimer.time);
    editor::inspect("Area of Effect Range", &m_AreaOfEffect);
    m_MovementWayPoints.inspect("way point settings");
    m_FollowWayPoints.inspect("follow way point");
}

}  // namespace game
