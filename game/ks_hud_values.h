#pragma once
// The values the player behaviours publish for the heads-up display. They
// are the engine HUD's own storage under the game's names, so writing one
// here is all it takes for the HUD to show it in the same step.

#include <cstdint>

#include "engine/graphics/oska_screen_ui_system.h"

namespace game {

// Set to the shield's cooldown when it goes up, then the recharge time left
// (0 or below when ready).
inline float& hudShieldTimer = oska::ScreenUISystem::hud.shieldTimer;
// The shield's full recharge time ("Cooldown_Time").
inline float& hudShieldCooldown = oska::ScreenUISystem::hud.shieldCooldown;
// The stun shots available; the stun gun spends them, the shield adds them.
inline std::int32_t& hudStunShots = oska::ScreenUISystem::hud.stunShots;
// Damage the shield absorbed towards the next stun shot.
inline float& hudStunAbsorbed = oska::ScreenUISystem::hud.stunAbsorbed;
// The shield's "Damage Threshold": absorbed damage that makes one shot.
inline float& hudStunThreshold = oska::ScreenUISystem::hud.stunThreshold;
// True while the stun gun cools down after a shot.
inline bool& hudStunGenerating = oska::ScreenUISystem::hud.stunGenerating;

}  // namespace game
