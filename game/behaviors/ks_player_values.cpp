/*
 * Holds the shared stun and shield values as globals and puts them back to their starting values
 * on request.
 */
#include "game/behaviors/ks_player_values.h"

namespace game {

int stunShots = 3;
bool stunGunFiring = false;
float shieldHudTimer = 0.0f;
float shieldHudCooldown = 0.0f;
float shieldAbsorbed = 0.0f;
float shieldDamageThreshold = 1.0f;

// Repeats the initial values above, so a change to one belongs in both.
void resetPlayerValues() {
    stunShots = 3;
    stunGunFiring = false;
    shieldHudTimer = 0.0f;
    shieldHudCooldown = 0.0f;
    shieldAbsorbed = 0.0f;
    shieldDamageThreshold = 1.0f;
}

}  // namespace game
