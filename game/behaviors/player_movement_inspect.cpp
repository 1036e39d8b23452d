// The editor fields of the player movement.

#include <cstdint>

#include "game/behaviors/player_behavior.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

// The class-wide fields edit the values shared by both players.
void PlayerMovement::onInspect() {
    editor::inspect("is zivi", &is_zivi);
    // The controller index is signed, so it is edited through an unsigned copy; a controller of -1
    // reaches the editor as 4294967295.
    std::uint32_t pad = static_cast<std::uint32_t>(controller);
    // The copy goes back into the field only when inspect returns true, and the cast restores the
    // sign. The other fields are passed by address and need no such step.
    if (editor::inspect("controller", &pad)) controller = static_cast<std::int32_t>(pad);
    editor::inspect("movement speed", &m_MovementSpeed, 0.01f);
    editor::inspect("Controller Deadzone", &deadZone, 0.01f);
    editor::inspect("Jump Speed", &jumpSpeed, 0.01f);
    editor::inspect("Player Jump Duration", &jumpDuration, 0.01f);
    editor::inspect("Player Numb Jumps", &num_jumps);
    editor::inspect("Player Distance", &tetherDistance, 0.01f);
    editor::inspect("hit_radius", &hitRadius, 0.01f);
    editor::inspect("Invuln Flash Time", &invFlashTime, 0.001f);
    editor::inspect("Dash Cooldown", &dash_cooldown, 0.01f);
    editor::inspect("Dash Distance", &dash_distance, 0.01f);
    editor::inspect("Dash Speed", &dash_speed, 0.01f);
}

}  // namespace game
