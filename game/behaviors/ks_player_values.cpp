#include "game/behaviors/ks_player_values.h"

namespace game {

void resetPlayerValues() {
    stunShots = 3;
    stunGunFiring = false;
    shieldHudTimer = 0.0f;
    shieldHudCooldown = 0.0f;
    shieldAbsorbed = 0.0f;
    shieldDamageThreshold = 1.0f;
}

namespace {
// The values start as the game defines them, not as the engine's HUD does.
[[maybe_unused]] const bool g_started = (resetPlayerValues(), true);
}  // namespace

}  // namespace game
