#pragma once
// The players' cheats, offered per player by the options screen while a
// level runs. Each is a test (is the cheat on?) and a toggle that switches
// the player's values between a normal and a cheat value. Comparisons are
// exact: from any other starting value the first toggle sets the normal
// value and the second turns the cheat on. Nothing is saved.
//
// Tests answer false and toggles do nothing for an entity without the
// component or behaviour involved.

#include <concepts>
#include <cstdint>

#include "engine/ecs/oska_entity.h"

namespace oska {
class Area;
}
#include "game/behaviors/ks_player_values.h"

namespace game {
namespace cheats {

// max_health 10000 (normal: 100 for Player One, 150 for Player Two).
bool isHighHealth(oska::Entity* player);
void toggleHighHealth(oska::Entity* player);
// maxJumps 1000 (normal 1).
bool isInfiniteJumps(oska::Entity* player);
void toggleInfiniteJumps(oska::Entity* player);
// dash_cooldown 0 (normal 0.9).
bool isInfiniteDash(oska::Entity* player);
void toggleInfiniteDash(oska::Entity* player);
// attack_amt 1500 (normal: 20 for Player One, 5 for Player Two).
bool isOneHitKO(oska::Entity* player);
void toggleOneHitKO(oska::Entity* player);
// The shield's cooldown 0.1 and up time 5.1 (normal: 5 and 5).
bool isFastShieldRecharge(oska::Entity* player);
void toggleFastShieldRecharge(oska::Entity* player);
// The stun gun's maxShots and the shared shot count 10000 (normal 3).
bool isInfiniteStunShots(oska::Entity* player);
void toggleInfiniteStunShots(oska::Entity* player);

// The cheats are kept for the program's run, as the other options are: the
// players' cheats are remembered when their level goes (a restart, the death
// screen, the title) and put on the players of the next level that starts.
// Only the players found in the area count; a player not found keeps what
// was remembered of it.
void rememberCheats(oska::Area& area);
void restoreCheats(oska::Area& area);
// Nothing remembered (a program start).
void forgetCheats();

// The two weapon cheats work on any behaviour with the members they touch;
// the functions above apply them to the player's shield and stun gun.
template <typename ShieldT>
concept ShieldTimes = requires(ShieldT s) {
    { s.cooldown } -> std::convertible_to<float>;
    { s.upTime } -> std::convertible_to<float>;
};
template <typename GunT>
concept StunMagazine = requires(GunT g) {
    { g.maxShots } -> std::convertible_to<std::int32_t>;
};

template <typename ShieldT>
bool isFastShieldRechargeOn(oska::Entity* player) {
    if constexpr (ShieldTimes<ShieldT>) {
        ShieldT* shield = player ? player->get<ShieldT>() : nullptr;
        return shield && shield->cooldown == 0.1f;
    } else {
        return false;
    }
}

template <typename ShieldT>
void toggleFastShieldRechargeOn(oska::Entity* player) {
    if constexpr (ShieldTimes<ShieldT>) {
        ShieldT* shield = player ? player->get<ShieldT>() : nullptr;
        if (!shield) return;
        if (shield->cooldown == 5.0f) {
            shield->cooldown = 0.1f;
            shield->upTime = 5.1f;
        } else {
            shield->cooldown = 5.0f;
            shield->upTime = 5.0f;
        }
    }
}

template <typename GunT>
bool isInfiniteStunShotsOn(oska::Entity* player) {
    if constexpr (StunMagazine<GunT>) {
        GunT* gun = player ? player->get<GunT>() : nullptr;
        return gun && gun->maxShots == 10000;
    } else {
        return false;
    }
}

template <typename GunT>
void toggleInfiniteStunShotsOn(oska::Entity* player) {
    if constexpr (StunMagazine<GunT>) {
        GunT* gun = player ? player->get<GunT>() : nullptr;
        if (!gun) return;
        const std::int32_t shots = gun->maxShots == 3 ? 10000 : 3;
        gun->maxShots = shots;
        stunShots = shots;
    }
}

}  // namespace cheats
}  // namespace game
