#pragma once
// Player values shared across the program: the stun shots Player One's shield
// earns and Player Two's stun gun spends, and the shield values the HUD shows.
// They are the engine HUD's own storage under the game's names, so writing one
// is all it takes for the HUD to show it in the same step.

#include <cstdint>

#include "engine/graphics/oska_screen_ui_system.h"

namespace game {

// Stun shots available (3 at start); the stun gun spends them, the shield adds them.
inline std::int32_t& stunShots = oska::ScreenUISystem::hud.stunShots;
// True while the stun gun is in its firing state.
inline bool& stunGunFiring = oska::ScreenUISystem::hud.stunGenerating;
// Set to the shield's cooldown when it goes up, then the recharge time left
// (0 or below when ready).
inline float& shieldHudTimer = oska::ScreenUISystem::hud.shieldTimer;
// The shield's full recharge time ("Cooldown_Time").
inline float& shieldHudCooldown = oska::ScreenUISystem::hud.shieldCooldown;
// Damage the shield absorbed towards the next stun shot.
inline float& shieldAbsorbed = oska::ScreenUISystem::hud.stunAbsorbed;
// The shield's "Damage Threshold": absorbed damage that makes one shot.
inline float& shieldDamageThreshold = oska::ScreenUISystem::hud.stunThreshold;

// Puts every value back to its value at program start.
void resetPlayerValues();

}  // namespace game
