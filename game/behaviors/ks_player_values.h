#pragma once
// Values the two players share for the whole program: Player Two's stun shots,
// which Player One's shield earns, and what the HUD shows about them.

namespace game {
extern int stunShots;
extern bool stunGunFiring;
extern float shieldHudTimer;
extern float shieldHudCooldown;
extern float shieldAbsorbed;
extern float shieldDamageThreshold;
void resetPlayerValues();
}  // namespace game
