/*
 * Switches a player's live component and behaviour fields between two exact values and tells
 * whether a cheat is on by comparing the field, so no separate flag can drift from the value. The
 * tests and toggles are paired in one table that the remember and restore functions walk by index.
 * Across levels only a flag per cheat and player is kept, in file-level state that outlives the
 * area: rememberCheats must run while the old area still has its players, and restoreCheats once
 * the next one has its own.
 */
#include "game/ks_cheats.h"

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/physics/oska_combat_component.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_looked_up_names.h"

namespace game {
namespace cheats {

namespace {

oska::CombatComponent* combatOf(oska::Entity* player) {
    return player ? player->getComponent<oska::CombatComponent>() : nullptr;
}

PlayerMovement* movementOf(oska::Entity* player) { return player ? player->get<PlayerMovement>() : nullptr; }

// 0 for the active area's "Player One", 1 for its "Player Two", -1 otherwise.
int playerIndex(oska::Entity* player) {
    // Identity decides, not the entity's own name: the pointer must be the one the active area
    // finds. A player of an area that is not yet active gets -1, and the health and attack toggles
    // then do nothing.
    oska::Engine* engine = oska::getEngine();
    oska::Area* area = engine ? engine->getArea() : nullptr;
    if (!area || !player) return -1;
    if (area->findEntity(kPlayerOneName) == player) return 0;
    if (area->findEntity(kPlayerTwoName) == player) return 1;
    return -1;
}

}  // namespace

bool isHighHealth(oska::Entity* player) {
    oska::CombatComponent* combat = combatOf(player);
    return combat && combat->max_health == 10000.0f;
}

void toggleHighHealth(oska::Entity* player) {
    oska::CombatComponent* combat = combatOf(player);
    const int index = playerIndex(player);
    if (!combat || index < 0) return;
    const float normal = index == 0 ? 100.0f : 150.0f;
    const float value = combat->max_health == 10000.0f ? normal : 10000.0f;
    // Health follows the maximum both ways: Player One at 40 of 100 goes to 10000 of 10000, and
    // switching off leaves a full 100, not the earlier 40.
    combat->max_health = value;
    combat->health = value;
    combat->targetHealth = value;  // what the shown health heads for stays in step
}

bool isInfiniteJumps(oska::Entity* player) {
    PlayerMovement* movement = movementOf(player);
    return movement && movement->maxJumps == 1000;
}

void toggleInfiniteJumps(oska::Entity* player) {
    if (PlayerMovement* movement = movementOf(player)) movement->maxJumps = movement->maxJumps == 1000 ? 1 : 1000;
}

bool isInfiniteDash(oska::Entity* player) {
    PlayerMovement* movement = movementOf(player);
    return movement && movement->dash_cooldown == 0.0f;
}

void toggleInfiniteDash(oska::Entity* player) {
    if (PlayerMovement* movement = movementOf(player))
        movement->dash_cooldown = movement->dash_cooldown == 0.0f ? 0.9f : 0.0f;
}

bool isOneHitKO(oska::Entity* player) {
    oska::CombatComponent* combat = combatOf(player);
    return combat && combat->attack_amt == 1500.0f;
}

void toggleOneHitKO(oska::Entity* player) {
    oska::CombatComponent* combat = combatOf(player);
    const int index = playerIndex(player);
    if (!combat || index < 0) return;
    const float normal = index == 0 ? 20.0f : 5.0f;
    // Tests for the normal value, not the cheat value: Player One at 35 goes to 20 first, and only
    // the next toggle gives 1500.
    combat->attack_amt = combat->attack_amt == normal ? 1500.0f : normal;
}

bool isFastShieldRecharge(oska::Entity* player) { return isFastShieldRechargeOn<Shield>(player); }
void toggleFastShieldRecharge(oska::Entity* player) { toggleFastShieldRechargeOn<Shield>(player); }

bool isInfiniteStunShots(oska::Entity* player) { return isInfiniteStunShotsOn<PlayerShootStun>(player); }
void toggleInfiniteStunShots(oska::Entity* player) { toggleInfiniteStunShotsOn<PlayerShootStun>(player); }

namespace {

struct CheatSwitch {
    bool (*isOn)(oska::Entity*);
    void (*toggle)(oska::Entity*);
};
constexpr CheatSwitch kCheats[] = {
    {isHighHealth, toggleHighHealth},         {isInfiniteJumps, toggleInfiniteJumps},
    {isInfiniteDash, toggleInfiniteDash},     {isOneHitKO, toggleOneHitKO},
    {isFastShieldRecharge, toggleFastShieldRecharge}, {isInfiniteStunShots, toggleInfiniteStunShots},
};
constexpr std::size_t kCheatCount = sizeof(kCheats) / sizeof(kCheats[0]);

// Per player (One, Two): whether each cheat was on when its level went.
struct RememberedCheats {
    // Tells a player never seen from one seen with every cheat off; without it the first restore
    // would switch off cheat values a level starts with.
    bool known = false;
    bool on[kCheatCount] = {};
};
RememberedCheats g_remembered[2];

const char* const kPlayerNames[2] = {kPlayerOneName, kPlayerTwoName};

}  // namespace

void rememberCheats(oska::Area& area) {
    for (int i = 0; i < 2; ++i) {
        oska::Entity* player = area.findEntity(kPlayerNames[i]);
        if (!player) continue;
        g_remembered[i].known = true;
        for (std::size_t c = 0; c < kCheatCount; ++c) g_remembered[i].on[c] = kCheats[c].isOn(player);
    }
}

void restoreCheats(oska::Area& area) {
    for (int i = 0; i < 2; ++i) {
        oska::Entity* player = area.findEntity(kPlayerNames[i]);
        if (!player || !g_remembered[i].known) continue;
        // Two tries cover the attack case 35, 20, 1500 and end the loop when a toggle has no
        // effect. With that cheat remembered as off, 35 is left alone.
        for (std::size_t c = 0; c < kCheatCount; ++c) {
            // From a value that is neither the normal nor the cheat value the
            // first toggle sets the normal one.
            for (int tries = 0; tries < 2 && kCheats[c].isOn(player) != g_remembered[i].on[c]; ++tries)
                kCheats[c].toggle(player);
        }
    }
}

void forgetCheats() {
    for (RememberedCheats& r : g_remembered) r = RememberedCheats{};
}

}  // namespace cheats
}  // namespace game
