// The editor fields of the beam weapon.

#include <cmath>

#include "game/behaviors/ks_beam.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

// The direction is only shown for a force-fire beam (a fired beam gets its
// direction from whoever fires it), as an angle in radians.
void BeamWeapon::onInspect() {
    editor::inspectBitfield("collide with", &m_collide);
    editor::inspect("range", &m_range);
    editor::inspect("width", &m_width);
    editor::inspect("shake duration", &m_shakeDuration);
    editor::inspect("shake magnitude", &m_shakeMagnitude);
    editor::inspect("color", &m_color);
    editor::inspect("offset", &m_offset);
    editor::inspect("force fire", &m_forceFire);
    if (m_forceFire) {
        float angle = std::atan2(m_direction.y, m_direction.x);
        if (editor::inspect("direction", &angle)) m_direction = glm::vec2(std::cos(angle), std::sin(angle));
    }
}

}  // namespace game
