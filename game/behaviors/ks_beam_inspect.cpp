// The editor fields of the beam weapon.

#include <cmath>

#include "game/behaviors/ks_beam.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

// The direction is only shown for a force-fire beam (a fired beam gets its
// direction from whoever fires it), as an angle in radians.
void BeamWeapon::onInspect() {
    editor::inspectFields(*this);
    if (m_forceFire) {
        float angle = std::atan2(m_direction.y, m_direction.x);
        if (editor::inspect("direction", &angle)) m_direction = glm::vec2(std::cos(angle), std::sin(angle));
    }
}

}  // namespace game
