// The camera through the main level: walking from the start to the win gate
// (through both arenas), every drone near the players is in view, and no
// enemy's health bar or name is drawn over the HUD. The players are healed
// and the arenas' drones killed directly: this is about what the camera
// shows, not a playthrough.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/physics/oska_combat_component.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_checkpoint.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_game_settings.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_level_driver.h"

namespace oska::test {
namespace {

// The HUD's two corners in view units (16 x 9): the health bars, the shield
// charge and its label on the left; the health bar, the stun boxes and their
// label on the right.
const Rect2f kHudLeft(0.0f, 0.0f, ScreenUISystem::kLeftBarX + ScreenUISystem::kBarWidth + 0.1f, 1.75f);
const Rect2f kHudRight(ScreenUISystem::kRightBarX - 0.1f, 0.0f, 16.0f, 1.75f);

bool overlaps(const Rect2f& a, const Rect2f& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// Where the combat system draws an enemy's bar and name, in the world: the
// bar from 1.75 above the enemy, the name above it, centred on the bar's
// left end (names are up to about five units long).
Rect2f barAndName(glm::vec2 p) { return Rect2f(p.x - 4.0f, p.y - 2.65f, p.x + 1.5f, p.y - 1.45f); }

Rect2f toView(const Camera& camera, const Rect2f& world) {
    const glm::vec2 a = camera.worldToView(world.x0, world.y0);
    const glm::vec2 b = camera.worldToView(world.x1, world.y1);
    return Rect2f(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

std::string describe(const Rect2f& r) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.2f, %.2f)-(%.2f, %.2f)", r.x0, r.y0, r.x1, r.y1);
    return text;
}

TEST(MainLevelCamera, DronesNearThePlayersAreInViewAndTheirBarsClearTheHud) {
    game::resetGameSettings();
    game::PlayerMovement::resetSharedValues();
    HeadlessGame game;
    Area* area = &game.loadArea(game::kMainLevelPath);
    LevelDriver driver(game, [&] { return area; });
    const Camera& camera = area->camera;
    int checked = 0, failures = 0;

    // Every step: both players in view; every drone within ten units of a
    // player in view and its bar and name clear of the HUD.
    const auto look = [&] {
        for (int p = 0; p < 2; ++p) {
            CombatComponent* c = driver.player(p)->getComponent<CombatComponent>();
            if (c->targetHealth < c->max_health) c->changeHealth(c->max_health, 0.0f);
        }
        if (driver.steps() < 60) return false;  // the camera settles at the start
        const Rect2f view(0.0f, 0.0f, CameraMovementSystem::kViewWidth, CameraMovementSystem::kViewHeight);
        for (int p = 0; p < 2 && failures < 10; ++p) {
            const glm::vec2 v = camera.worldToView(driver.position(p).x, driver.position(p).y);
            if (!view.contains(v)) {
                ++failures;
                ADD_FAILURE() << "player " << p << " out of view at x " << driver.position(p).x;
            }
        }
        for (Entity* drone : driver.enemiesBetween(-1e9f, 1e9f)) {
            const glm::vec2 at(drone->transform().worldPosition());
            const float near = std::min(std::fabs(at.x - driver.position(0).x), std::fabs(at.x - driver.position(1).x));
            if (near > 10.0f || failures >= 10) continue;
            ++checked;
            const glm::vec2 v = camera.worldToView(at.x, at.y);
            if (!view.contains(v)) {
                ++failures;
                ADD_FAILURE() << drone->name() << " at (" << at.x << ", " << at.y << ") is out of view, at "
                              << v.x << ", " << v.y << " in view units";
            }
            const Rect2f bar = toView(camera, barAndName(at));
            if (overlaps(bar, kHudLeft) || overlaps(bar, kHudRight)) {
                ++failures;
                ADD_FAILURE() << drone->name() << " at (" << at.x << ", " << at.y << "): its bar and name "
                              << describe(bar) << " cover the HUD";
            }
        }
        return false;
    };

    // Kills what is locked in with the players, once the camera has framed
    // the fight for a while.
    const auto fightArena = [&](const char* name) {
        Entity* entity = area->findEntity(name);
        ASSERT_NE(entity, nullptr) << "no " << name;
        game::ArenaStarterBehavior* arena = entity->get<game::ArenaStarterBehavior>();
        ASSERT_TRUE(driver.walkTo(arena->centre().x, 4000, 3.0f, [&] { return look() || arena->isLocked(); }))
            << "did not reach " << name;
        ASSERT_TRUE(arena->isLocked()) << name << " did not lock";
        for (int i = 0; i < 600; ++i) {
            look();
            LevelDriver::Intent about;
            about.move = (i / 100) % 2 == 0 ? 1 : -1;
            about.jump = (i / 50) % 3 == 0;
            driver.step(about, about);
        }
        for (Entity* drone : driver.enemiesBetween(arena->centre().x - arena->radius(), arena->centre().x + arena->radius()))
            drone->getComponent<CombatComponent>()->takeDamage(100000.0f, 0.0f);
        ASSERT_TRUE(driver.walkTo(arena->centre().x + arena->radius() + 4.0f, 3000, 2.0f, look)) << "stuck in " << name;
    };

    Entity* door = area->findEntity("Door");
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(driver.walkTo(door->transform().worldPosition().x - 4.0f, 20000, 2.0f, look))
        << "stopped at x " << driver.position(0).x;
    // Through the door, broken here: the door's test is elsewhere.
    door->deleteSelf();
    ASSERT_NO_FATAL_FAILURE(fightArena("Arena"));
    ASSERT_NO_FATAL_FAILURE(fightArena("Boss Arena"));
    EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace oska::test
