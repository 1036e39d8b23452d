#pragma once
// Player values shared across the program: the stun shots Player One's shield
// earns and Player Two's stun gun spends, and the shield values the HUD shows.

namespace game {
extern int stunShots;
extern bool stunGunFiring;
extern float shieldHudTimer;
extern float shieldHudCooldown;
extern float shieldAbsorbed;
extern float shieldDamageThreshold;
void resetPlayerValues();
}  // namespace game
