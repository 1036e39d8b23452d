// The editor fields of the player behaviours.

#include "game/behaviors/player_behavior.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void PlayerMovement::onInspect() { editor::inspectFields(*this); }
void Shield::onInspect() { editor::inspectFields(*this); }
void Shoot::onInspect() { editor::inspectFields(*this); }
void PlayerShootStun::onInspect() { editor::inspectFields(*this); }

}  // namespace game
