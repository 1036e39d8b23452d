/*
 * Holds one constant table of the entity names the game depends on and answers three questions
 * about it: what the table holds, which entry fits an entity where it stands, and whether an
 * entry's entity can be found from there. A lookup compares the name first, then the area, then
 * the parent, and the first row that passes all three wins. The parent is judged either by its
 * name or by a predicate that looks for the behaviour driving the child. The table never changes,
 * so the functions may be called in any order.
 */
#include "game/ks_looked_up_names.h"

#include <iterator>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "game/ai/ks_angled_drone.h"
#include "game/ai/ks_boss_drone.h"
#include "game/ai/ks_burst_fire_drone.h"
#include "game/ai/ks_gatling_drone.h"
#include "game/ai/ks_shoot_juke_drone.h"
#include "game/ai/ks_shotgun_drone.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_health.h"
#include "game/behaviors/ks_held_child.h"
#include "game/behaviors/player_behavior.h"

namespace game {

namespace {

constexpr const char* kStartScreenFile = "assets/areas/_engine/StartScreen.area.json";
constexpr const char* kWinScreenFile = "assets/areas/_engine/WinScreen.area.json";
constexpr const char* kSplashScreenFile = "assets/areas/_engine/SplashScreen.area.json";

// The parents known by the behaviour that looks their children up.
bool isPlayer(const oska::Entity& e) { return e.get<PlayerMovement>() != nullptr; }
// The boss counts as a drone here too, so an eye under a boss passes this test as well as one
// under the smaller drones.
bool isDrone(const oska::Entity& e) {
    return e.get<AngledDrone>() || e.get<BurstFireDrone>() || e.get<GatlingDrone>() || e.get<ShotgunDrone>() ||
           e.get<ShootJukeDrone>() || e.get<BossDrone>();
}
bool isShieldedEnemy(const oska::Entity& e) { return e.get<EnemyShield>() != nullptr; }
bool isHealthStation(const oska::Entity& e) { return e.get<HealthStationBehavior>() != nullptr; }
bool isBoss(const oska::Entity& e) { return e.get<BossDrone>() != nullptr; }

// A row gives parent names or a predicate, not both: underParentOf doesn't look at the names once
// a predicate is set.
constexpr LookedUpName kNames[] = {
    {kPlayerOneName, nullptr, {nullptr, nullptr},
     "the tether, enemy aim, deaths, checkpoint restarts, the HUD, cheats", nullptr},
    {kPlayerTwoName, nullptr, {nullptr, nullptr}, "the tether, enemy aim, deaths, checkpoint restarts, cheats", nullptr},
    {kPlayerMaskName, nullptr, {kPlayerOneName, kPlayerTwoName}, "the mask's animation", nullptr},
    {kPlayerCamTargetName, nullptr, {kPlayerOneName, kPlayerTwoName}, "the camera following the aim", nullptr},
    {kTitleLayerNames[0], kStartScreenFile, {nullptr, nullptr}, "the title screen's moving layers", nullptr},
    {kTitleLayerNames[1], kStartScreenFile, {nullptr, nullptr}, "the title screen's moving layers", nullptr},
    {kTitleLayerNames[2], kStartScreenFile, {nullptr, nullptr}, "the title screen's moving layers", nullptr},
    {kWinTitleName, kWinScreenFile, {nullptr, nullptr}, "the win screen's title animation", nullptr},
    {kSplashLogoName, kSplashScreenFile, {nullptr, nullptr}, "the splash screen's logo fade", nullptr},
    // Children the behaviours of their parents drive, in any level.
    {kJumpTrailName, nullptr, {nullptr, nullptr}, "the player's jump trail", isPlayer},
    {kDroneEyeName, nullptr, {nullptr, nullptr}, "the drone's eye turning toward a player", isDrone},
    {kEnemyShieldName, nullptr, {nullptr, nullptr}, "the enemy's shield sprite", isShieldedEnemy},
    {kStationPromptName, nullptr, {nullptr, nullptr}, "the health station's prompt", isHealthStation},
    {kBossBeamNames[0], nullptr, {nullptr, nullptr}, "the boss's right beam", isBoss},
    {kBossBeamNames[1], nullptr, {nullptr, nullptr}, "the boss's left beam", isBoss},
};

// A null area file lets the entry apply in any area.
bool inAreaOf(const LookedUpName& entry, const oska::Entity& entity) {
    return !entry.areaFile || entity.area().path() == entry.areaFile;
}

// With neither predicate nor names the entity may stand anywhere, even without a parent. Only
// parents[0] is tested for that, so a row with a single parent name must put it in the first slot.
bool underParentOf(const LookedUpName& entry, const oska::Entity* parent) {
    if (entry.parentIs) return parent && entry.parentIs(*parent);
    if (!entry.parents[0]) return true;
    if (!parent) return false;
    for (const char* name : entry.parents)
        if (name && parent->name() == name) return true;
    return false;
}

}  // namespace

std::span<const LookedUpName> lookedUpNames() {
    return std::span<const LookedUpName>(std::begin(kNames), std::end(kNames));
}

// A row with the right name but the wrong parent doesn't end the search, since a later row may
// bear the same name under another parent.
const LookedUpName* lookedUpNameAt(const oska::Entity& entity, std::string_view name) {
    for (const LookedUpName& entry : kNames) {
        if (name != entry.name || !inAreaOf(entry, entity)) continue;
        if (underParentOf(entry, entity.parent())) return &entry;
    }
    return nullptr;
}

const LookedUpName* lookedUpNameOf(const oska::Entity& entity) { return lookedUpNameAt(entity, entity.name()); }

// A child is searched for under near's parent, not under near itself, and that parent must itself
// fit the entry. Without a parent the answer is false.
bool lookedUpNameFound(const LookedUpName& entry, const oska::Entity& near) {
    if (!entry.parents[0] && !entry.parentIs) return near.area().findEntity(entry.name) != nullptr;
    const oska::Entity* parent = near.parent();
    return parent && underParentOf(entry, parent) && parent->findChild(entry.name) != nullptr;
}

}  // namespace game
