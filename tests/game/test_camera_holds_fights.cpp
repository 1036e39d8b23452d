// The camera in a fight on the main level: a drone that shoots at the
// players comes into view and stays there, wherever the players stand; with
// the players locked in an arena, its walls are in view (as far as the
// level's bounds let the camera go).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/ks_shotgun_drone.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_game_settings.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_level_driver.h"
#include "support/oska_main_level_fixture.h"

namespace oska::test {
namespace {

constexpr const char* kShotgunDrone = "assets/prefabs/Enemies/Drone_Shotgun.prefab.json";
const Rect2f kView(0.0f, 0.0f, CameraMovementSystem::kViewWidth, CameraMovementSystem::kViewHeight);

std::string describe(const Rect2f& r) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.2f, %.2f)-(%.2f, %.2f)", r.x0, r.y0, r.x1, r.y1);
    return text;
}

class CameraInFights : public MainLevelTest {
protected:

    // Both players standing on the ground at x (Player Two `gap` behind),
    // the camera on them and settled.
    void placeAt(float x, float gap = 2.0f) {
        driver.standBothAt(x, gap);
        driver.idle(120);
    }

    // In the view, its edges included (to a hundredth of a unit: the walls
    // cut at the level's bounds meet the view's edge there).
    bool inView(glm::vec2 world) const {
        const glm::vec2 v = area->camera.worldToView(world.x, world.y);
        return v.x >= -0.01f && v.y >= -0.01f && v.x <= kView.x1 + 0.01f && v.y <= kView.y1 + 0.01f;
    }
    Rect2f toView(const Rect2f& world) const {
        const glm::vec2 a = area->camera.worldToView(world.x0, world.y0);
        const glm::vec2 b = area->camera.worldToView(world.x1, world.y1);
        return Rect2f(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    }

    // A shotgun drone of the level's prefab hovering at the spot (kept there
    // every step by the test), seeing the players from anywhere.
    Entity* sniper(glm::vec2 at) {
        Entity* drone = game.engine().assets().instantiatePrefab(*area, kShotgunDrone);
        if (!drone) return nullptr;
        game::ShotgunDrone* ai = drone->get<game::ShotgunDrone>();
        if (!ai) return nullptr;
        ai->m_FirstAlert = false;
        ai->m_AlertRange = 60.0f;
        ai->m_AttackRange = 60.0f;
        hover(*drone, at);
        return drone;
    }
    static void hover(Entity& drone, glm::vec2 at) {
        drone.transform().setPosition(glm::vec3(at, drone.transform().localPosition().z));
        if (RigidBodyComponent* body = drone.getComponent<RigidBodyComponent>()) {
            body->position = at;
            body->velocity = glm::vec2(0.0f);
        }
    }
    // The drone's volleys are what matter here, not whom they hit.
    void healPlayers() {
        for (int p = 0; p < 2; ++p)
            if (CombatComponent* c = driver.player(p)->getComponent<CombatComponent>())
                if (c->targetHealth < c->max_health) c->changeHealth(c->max_health, 0.0f);
    }
};

// A drone firing at the players from well outside what the camera frames
// (ahead, behind, above) is in view within four seconds of its first volley,
// and stays in view while it keeps firing.
TEST_F(CameraInFights, ADroneShootingAtThePlayersComesIntoViewAndStays) {
    struct Case {
        float playersAt;
        glm::vec2 offset;  // from Player One
    };
    const Case cases[] = {
        {60.0f, {19.0f, -3.0f}},
        {60.0f, {-20.0f, -2.0f}},
        {60.0f, {22.0f, -8.0f}},
        {60.0f, {5.0f, -20.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "players at " << c.playersAt << ", drone at +(" << c.offset.x << ", " << c.offset.y << ")");
        area = &game.loadFreshArea(game::kMainLevelPath);
        placeAt(c.playersAt);
        const glm::vec2 at = driver.position(LevelDriver::kOne) + c.offset;
        ASSERT_FALSE(inView(at)) << "the drone's spot is in view before it fires: no test";
        Entity* drone = sniper(at);
        ASSERT_NE(drone, nullptr);

        int firstSeen = -1;
        int lostAfter = -1;
        for (int i = 0; i < 900; ++i) {
            hover(*drone, at);
            healPlayers();
            driver.idle(1);
            const bool seen = inView(at);
            if (seen && firstSeen < 0) firstSeen = i;
            if (!seen && firstSeen >= 0 && lostAfter < 0) lostAfter = i;
        }
        EXPECT_TRUE(game.engine().getSystem<CameraMovementSystem>()->isHeld(*drone)) << "the drone did not fire";
        EXPECT_GE(firstSeen, 0) << "never in view; it is at " << describe(toView(Rect2f(at, at))) << " in the view";
        EXPECT_LE(firstSeen, 250) << "came into view only after " << firstSeen << " steps";
        EXPECT_EQ(lostAfter, -1) << "left the view again at step " << lostAfter;
        drone->deleteSelf();
    }
}

// Locked in either arena, with the players walking to its two sides in turn,
// the walls (as far as the level's bounds go) come into view within five
// seconds of the lock (the camera eases over) and stay there.
TEST_F(CameraInFights, TheWallsOfTheArenaThePlayersAreInStayInView) {
    for (const char* name : {"Arena", "Boss Arena"}) {
        SCOPED_TRACE(name);
        area = &game.loadFreshArea(game::kMainLevelPath);
        Entity* entity = area->findEntity(name);
        ASSERT_NE(entity, nullptr);
        game::ArenaStarterBehavior* arena = entity->get<game::ArenaStarterBehavior>();
        ASSERT_NE(arena, nullptr);
        const float left = arena->centre().x - arena->radius();
        placeAt(left + 4.0f);
        for (int i = 0; i < 300 && !arena->isLocked(); ++i) driver.idle(1);
        ASSERT_TRUE(arena->isLocked()) << "the players are inside and it did not lock";

        const float r = arena->radius() + 0.5f * arena->blockThickness();
        const glm::vec2 c = arena->centre();
        const Rect2f& b = area->bounds;
        const Rect2f walls(c.x - r, std::max(c.y - r, b.y0), c.x + r, std::min(c.y + r, b.y1));
        int firstSeen = -1;
        int lostAfter = -1;
        Rect2f lostAt;
        for (int i = 0; i < 900 && arena->isLocked(); ++i) {
            healPlayers();
            LevelDriver::Intent walk;
            const float x = (i / 300) % 2 == 0 ? c.x + r - 3.0f : c.x - r + 3.0f;
            walk.move = driver.position(LevelDriver::kOne).x < x ? 1 : -1;
            driver.step(walk, walk);
            // The bottom wall lies under the floor, past the level's bounds
            // in both arenas: there the view need only come down to about
            // the bounds (it eases against them while it zooms).
            const bool seen = inView(walls.minCorner()) && inView(glm::vec2(walls.x1, walls.y0)) &&
                              inView(glm::vec2(walls.x0, walls.y1 - 0.25f)) &&
                              inView(walls.maxCorner() - glm::vec2(0.0f, 0.25f));
            if (seen && firstSeen < 0) firstSeen = i;
            if (!seen && firstSeen >= 0 && lostAfter < 0) {
                lostAfter = i;
                lostAt = toView(walls);
            }
        }
        EXPECT_TRUE(arena->isLocked()) << "opened during the test";
        EXPECT_GE(firstSeen, 0) << "the walls " << describe(toView(walls)) << " never all in view";
        EXPECT_LE(firstSeen, 320) << "in view only after " << firstSeen << " steps";
        EXPECT_EQ(lostAfter, -1) << "the walls " << describe(lostAt) << " left the view at step " << lostAfter;
    }
}

}  // namespace
}  // namespace oska::test
