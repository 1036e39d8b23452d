// The burst fire and bomber drones in running headless areas: their firing
// rhythms, sight and chase rules, first alert, pause, death, saving and
// loading, and long runs with one player or none.

#include <unistd.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ai/ks_bomber_drone.h"
#include "game/ai/ks_burst_fire_drone.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_collision_families.h"
#include "support/oska_gui_frames.h"
#include "support/oska_headless_game.h"
#include "support/oska_world_fixture.h"

using namespace oska;
using game::BomberDrone;
using game::BurstFireDrone;

namespace {

constexpr const char* kArea = "tests/data/areas/drones_burst_bomber.area.json";
constexpr const char* kBullet = "tests/data/prefabs/drone_test_bullet.prefab.json";
constexpr std::uint32_t kPlatformFamily = game::PLATFORM_FAMILY;
constexpr std::uint32_t kPlayerFamily = game::PLAYER_FAMILY;
constexpr std::uint32_t kDroneFamily = game::DRONE_FAMILY;

// With the 16 ms step a timer of t seconds lets its actions through on update
// ceil(t / 0.016) + 1 after it started: 1.0 s -> 64 updates, 3.0 s -> 189. A
// restarting timer fires every ceil(t / 0.016) updates: 1.0 s -> 63.
constexpr int kFireRateSteps = 64;
constexpr int kBurstGapSteps = kFireRateSteps + 189;
constexpr int kBombSteps = 63;

struct DronesBurstBomber : ::testing::Test {
    DronesBurstBomber() {
        game.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        camera().clearShakes();
        particles().worldEffects.clear();
    }

    CameraMovementSystem& camera() { return *game.engine().getSystem<CameraMovementSystem>(); }
    ParticleRendererSystem& particles() { return *game.engine().getSystem<ParticleRendererSystem>(); }

    // A static player body with a combat component.
    Entity* player(const char* name, glm::vec2 at) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0.0f});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Circle);
        c->setRadius(0.4f);
        c->computeMass(0.0f);
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = kPlayerFamily;
        body->flags = 0;
        e->addComponent<CombatComponent>(CombatEntityType::PLAYER)->initialize(e);
        return e;
    }
    // A static platform box centred on `at`.
    Entity* wall(glm::vec2 at, glm::vec2 size) {
        Entity* e = area.createEntity("Wall");
        e->transform().setPosition({at, 0.0f});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        c->setBox(size.x, size.y);
        c->computeMass(0.0f);
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = kPlatformFamily;
        body->flags = 0;
        return e;
    }
    // A burst drone that stays where it is (no way points), firing the test
    // bullet that neither moves nor collides.
    BurstFireDrone* burst(glm::vec2 at) {
        Entity* e = area.createEntity("Burst");
        e->transform().setPosition({at, 0.0f});
        BurstFireDrone* drone = e->add<BurstFireDrone>();
        drone->m_WayPoints.points.clear();
        drone->m_BulletData.bullet_prefab.prefab_path = kBullet;
        drone->m_BulletData.life_time = 100.0f;
        drone->m_BulletData.speed = 0.0f;
        return drone;
    }
    // A bomber with a weightless rigid body.
    BomberDrone* bomber(glm::vec2 at) {
        Entity* e = area.createEntity("Bomber");
        e->transform().setPosition({at, 0.0f});
        e->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(0.3f);
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = kDroneFamily;
        body->flags = 0;
        body->position = at;
        BomberDrone* drone = e->add<BomberDrone>();
        drone->m_BulletData.bullet_prefab.prefab_path = kBullet;
        drone->m_BulletData.life_time = 100.0f;
        drone->m_BulletData.speed = 0.0f;
        return drone;
    }

    // Bullets (entities flying with a BulletMovement) in the active area.
    std::vector<Entity*> bullets() const {
        std::vector<Entity*> found;
        for (Entity* e = game.area()->activeEntities.head(); e; e = e->next())
            if (!e->isDeleted() && e->get<game::BulletMovement>()) found.push_back(e);
        return found;
    }
    // Steps `count` times; returns the step numbers (1-based, counted from
    // `first`) on which new bullets appeared.
    std::vector<int> shotSteps(int count, int first = 1) {
        std::vector<int> steps;
        std::size_t before = bullets().size();
        for (int i = 0; i < count; ++i) {
            game.step();
            const std::size_t now = bullets().size();
            for (std::size_t n = before; n < now; ++n) steps.push_back(first + i);
            before = now;
        }
        return steps;
    }
    static glm::vec2 at(const Entity& e) { return {e.transform().localPosition().x, e.transform().localPosition().y}; }
    static bool hasFile(ParticleRendererSystem& p, const std::string& file) {
        return p.effectCache.count(std::string(game::DroneDetonationFolder) + file) != 0;
    }

    test::HeadlessGame game;
    Area& area = game.createArea();
};

// ---- burst fire drone ---------------------------------------------------------------------

// Three shots one fire-rate time apart, then the fire-rate time plus the burst
// time without a shot, then the next burst; every shot aims at the player.
TEST_F(DronesBurstBomber, BurstRhythmIsThreeShotsThenAPause) {
    player("Player One", {1.5f, 0.0f});
    BurstFireDrone* drone = burst({0.0f, 0.0f});

    const std::vector<int> shots = shotSteps(800);
    // First shot on the first update that sees the player.
    const int s0 = 1;
    const std::vector<int> expected{s0,
                                    s0 + kFireRateSteps,
                                    s0 + 2 * kFireRateSteps,
                                    s0 + 2 * kFireRateSteps + kBurstGapSteps,
                                    s0 + 3 * kFireRateSteps + kBurstGapSteps,
                                    s0 + 4 * kFireRateSteps + kBurstGapSteps,
                                    s0 + 4 * kFireRateSteps + 2 * kBurstGapSteps};
    EXPECT_EQ(shots, expected);
    for (Entity* b : bullets()) {
        EXPECT_EQ(b->get<game::BulletMovement>()->direction(), glm::vec2(1.0f, 0.0f));
        EXPECT_EQ(at(*b), glm::vec2(0.0f, 0.0f));
    }
    EXPECT_EQ(drone->m_NumBulletsInBurstCounter, 1u);
    // At most one pending wait in the list at any time.
    EXPECT_LE(drone->actions.grabList(game::AIStateMovement).size(), 4u);
}

// A burst count of 0 resets the counter and waits on every run: no shot ever.
TEST_F(DronesBurstBomber, BurstOfZeroNeverFires) {
    player("Player One", {1.0f, 0.0f});
    BurstFireDrone* drone = burst({0.0f, 0.0f});
    drone->m_NumBulletsInBurst = 0;
    EXPECT_TRUE(shotSteps(1000).empty());
    EXPECT_EQ(drone->m_NumBulletsInBurstCounter, 0u);
}

// The sight test looks along blockDist toward the nearest player only.
TEST_F(DronesBurstBomber, LineOfSightGatesTheShot) {
    struct Case {
        const char* what;
        glm::vec2 one;  // Player One
        glm::vec2 two;  // Player Two
        bool withWall;  // a wall across x = 0.75
        float range;    // alert and attack range
        bool fires;
    };
    const Case cases[] = {
        {"open", {1.5f, 0.0f}, {-50.0f, 0.0f}, false, 2.0f, true},
        {"wall within blockDist", {1.5f, 0.0f}, {-50.0f, 0.0f}, true, 2.0f, false},
        // The nearer player is hidden, the farther one is in the open and in
        // range: the test still looks toward the nearer one.
        {"nearest hidden, other open", {1.5f, 0.0f}, {-1.8f, 0.0f}, true, 2.0f, false},
        // A wall beyond blockDist (2.0) does not hide the player.
        {"wall beyond blockDist", {4.0f, 0.0f}, {-50.0f, 0.0f}, false, 5.0f, true},
        {"out of range", {2.5f, 0.0f}, {-50.0f, 0.0f}, false, 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::HeadlessGame local;
        local.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        Area& a = local.createArea();
        auto makePlayer = [&](const char* name, glm::vec2 p) {
            Entity* e = a.createEntity(name);
            e->transform().setPosition({p, 0.0f});
            ColliderComponent* col = e->addComponent<ColliderComponent>(ColliderType::Circle);
            col->setRadius(0.4f);
            col->computeMass(0.0f);
            RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
            body->collide_family = kPlayerFamily;
            body->flags = 0;
        };
        makePlayer("Player One", c.one);
        makePlayer("Player Two", c.two);
        auto makeWall = [&](float x) {
            Entity* e = a.createEntity("Wall");
            e->transform().setPosition({x, 0.0f, 0.0f});
            ColliderComponent* col = e->addComponent<ColliderComponent>(ColliderType::Polygon);
            col->setBox(0.1f, 4.0f);
            col->computeMass(0.0f);
            RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
            body->collide_family = kPlatformFamily;
            body->flags = 0;
        };
        if (c.withWall) makeWall(0.75f);
        if (c.range > 2.0f) makeWall(3.0f);  // between the drone and the far player, beyond blockDist
        local.step();                        // the bodies take their places

        Entity* e = a.createEntity("Burst");
        BurstFireDrone* drone = e->add<BurstFireDrone>();
        drone->m_WayPoints.points.clear();
        drone->m_BulletData.bullet_prefab.prefab_path = kBullet;
        drone->m_BulletData.life_time = 100.0f;
        drone->m_BulletData.speed = 0.0f;
        drone->m_AlertRange = c.range;
        drone->m_AttackRange = c.range;
        local.step(10);
        int count = 0;
        for (Entity* x = a.activeEntities.head(); x; x = x->next())
            if (!x->isDeleted() && x->get<game::BulletMovement>()) ++count;
        EXPECT_EQ(count, c.fires ? 1 : 0);
        EXPECT_EQ(drone->actions.hasData(game::AIKeyDetectedPlayer), c.fires);
    }
}

// Losing sight mid-burst leaves the pending wait and the counter as they are;
// the burst goes on with the next shot when the player is back.
TEST_F(DronesBurstBomber, InterruptedBurstResumes) {
    Entity* one = player("Player One", {1.5f, 0.0f});
    BurstFireDrone* drone = burst({0.0f, 0.0f});
    // Two shots: steps 1 and 1 + kFireRateSteps.
    std::vector<int> shots = shotSteps(1 + kFireRateSteps);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(drone->m_NumBulletsInBurstCounter, 2u);

    // The player leaves for a long time: nothing fires, nothing resets.
    one->transform().setPosition({50.0f, 0.0f, 0.0f});
    EXPECT_TRUE(shotSteps(500).empty());
    EXPECT_EQ(drone->m_NumBulletsInBurstCounter, 2u);

    // Back: the wait still has its full time left (it never ran), then shot
    // three, then the long pause (not a new burst's short one).
    one->transform().setPosition({1.5f, 0.0f, 0.0f});
    shots = shotSteps(kFireRateSteps + kBurstGapSteps + 2);
    const std::vector<int> expected{kFireRateSteps, kFireRateSteps + kBurstGapSteps};
    EXPECT_EQ(shots, expected);
    EXPECT_EQ(drone->m_NumBulletsInBurstCounter, 1u);
}

// The eye (child 0) moves toward the target and its light turns red and
// points at it.
TEST_F(DronesBurstBomber, BurstEyeFollowsTheTarget) {
    player("Player One", {0.0f, 1.5f});
    BurstFireDrone* drone = burst({0.0f, 0.0f});
    Entity* eye = drone->owner()->addChild("Eye");
    eye->transform().setPosition({0.0f, 0.0f, 0.5f});
    LightComponent* light = eye->addComponent<LightComponent>();
    game.step();
    EXPECT_NEAR(eye->transform().localPosition().x, 0.0f, 1e-6f);
    EXPECT_NEAR(eye->transform().localPosition().y, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(eye->transform().localPosition().z, 0.5f);
    EXPECT_NEAR(light->transform.localRotation().z, 1.5707964f, 1e-5f);
    EXPECT_FLOAT_EQ(light->color.r, 0.863f);
    EXPECT_FLOAT_EQ(light->color.g, 0.127f);
}

// The eye is known by its name, not its place: with "Eye" deleted the child
// that comes to stand first is left where it is, and an "Eye" that comes back
// (as an undo brings it) is aimed again.
TEST_F(DronesBurstBomber, BurstDroneWithoutItsEyeMovesNoOtherChild) {
    player("Player One", {0.0f, 1.5f});
    BurstFireDrone* drone = burst({0.0f, 0.0f});
    Entity* eye = drone->owner()->addChild("Eye");
    Entity* mark = drone->owner()->addChild("arena ctrg");
    mark->transform().setPosition({0.0f, -2.0f, 0.0f});
    game.step();
    ASSERT_NEAR(eye->transform().localPosition().y, 0.2f, 1e-6f);

    eye->deleteSelf();
    for (int i = 0; i < 3; ++i) game.step();
    ASSERT_EQ(drone->owner()->children().size(), 1u);
    EXPECT_EQ(mark->transform().localPosition(), glm::vec3(0.0f, -2.0f, 0.0f));

    Entity* back = drone->owner()->addChild(area.createEntity("Eye"), 0);
    game.step();
    EXPECT_NEAR(back->transform().localPosition().y, 0.2f, 1e-6f);
    EXPECT_EQ(mark->transform().localPosition(), glm::vec3(0.0f, -2.0f, 0.0f));
}

// The eye is the child named "Eye", by one rule while the game runs and
// after a save and a read: renamed, a child is no longer the eye, and a new
// child of that name is.
TEST_F(DronesBurstBomber, TheEyeIsTheChildNamedEyeWhileItRunsAndAfterARead) {
    player("Player One", {0.0f, 1.5f});
    BurstFireDrone* drone = burst({0.0f, 0.0f});
    Entity* lens = drone->owner()->addChild("Eye");
    game.step();
    ASSERT_NEAR(lens->transform().localPosition().y, 0.2f, 1e-6f);

    lens->setName("Lens");
    lens->transform().setPosition(glm::vec3(0.0f));
    Entity* eye = drone->owner()->addChild("Eye");
    game.step();
    EXPECT_EQ(lens->transform().localPosition(), glm::vec3(0.0f)) << "the renamed child is still aimed";
    EXPECT_NEAR(eye->transform().localPosition().y, 0.2f, 1e-6f) << "the new eye is not aimed";

    eye->transform().setPosition(glm::vec3(0.0f));
    const std::string saved =
        ::testing::TempDir() + "drones_eye_renamed_" + std::to_string(::getpid()) + ".area.json";
    ASSERT_TRUE(area.save(saved));
    Area& read = game.loadArea(saved);
    std::remove(saved.c_str());
    Entity* readDrone = read.findEntity("Burst");
    ASSERT_NE(readDrone, nullptr);
    Entity* readLens = readDrone->findChild("Lens");
    Entity* readEye = readDrone->findChild("Eye");
    ASSERT_TRUE(readLens && readEye);
    game.step();
    EXPECT_EQ(readLens->transform().localPosition(), glm::vec3(0.0f)) << "after a read the renamed child is aimed";
    EXPECT_NEAR(readEye->transform().localPosition().y, 0.2f, 1e-3f) << "after a read the eye is not aimed";
}

// ---- bomber drone -------------------------------------------------------------------------

// The bomber follows the point above the player and bombs along +y once per
// period from its body's position plus the spawn offset.
TEST_F(DronesBurstBomber, BomberFollowsAndBombs) {
    player("Player One", {10.0f, 10.0f});
    BomberDrone* drone = bomber({10.0f, 8.0f});
    // Ranges that keep the player inside while the drone hovers 5 above it.
    drone->m_AlertRange = 6.0f;
    drone->m_AttackRange = 8.0f;
    drone->m_BulletData.spawn_offset = {0.0f, 0.5f};
    Entity& self = *drone->owner();

    game.step();  // the BlockIf sees the player, the jump comes next update
    EXPECT_EQ(drone->actions.activeListIndex(), 1u);
    game.step();
    ASSERT_EQ(drone->m_FollowWayPoints.points.size(), 1u);
    EXPECT_EQ(drone->m_FollowWayPoints.points[0], glm::vec2(10.0f, 5.0f));

    std::vector<int> bombs;
    std::vector<Entity*> seen = bullets();
    std::size_t before = seen.size();
    const glm::vec2 start = at(self);
    for (int i = 1; i <= 4 * kBombSteps + 10; ++i) {
        game.step();
        const std::vector<Entity*> now = bullets();
        if (now.size() > before) {
            bombs.push_back(i);
            // The new bomb: the one not there before.
            Entity* bomb = nullptr;
            for (Entity* b : now)
                if (std::find(seen.begin(), seen.end(), b) == seen.end()) bomb = b;
            ASSERT_NE(bomb, nullptr);
            EXPECT_EQ(bomb->get<game::BulletMovement>()->direction(), glm::vec2(0.0f, 1.0f));
            const glm::vec2 expectedAt = self.getComponent<RigidBodyComponent>()->position + glm::vec2(0.0f, 0.5f);
            EXPECT_LT(glm::length(at(*bomb) - expectedAt), 0.1f);
        }
        before = now.size();
        seen = now;
    }
    // The chase's entering update plus 63 more make the first bomb; then one
    // every 63 updates (1.008 s).
    ASSERT_GE(bombs.size(), 4u);
    for (std::size_t i = 1; i < bombs.size(); ++i) EXPECT_EQ(bombs[i] - bombs[i - 1], kBombSteps);
    // The drone climbs toward (10, 5).
    EXPECT_LT(at(self).y, start.y);
    EXPECT_EQ(drone->actions.activeListIndex(), 1u);
}

// Nobody in range: the chase ends and the patrol is re-based where it ended.
TEST_F(DronesBurstBomber, BomberStopsChasingAndRebasesItsPatrol) {
    Entity* one = player("Player One", {10.0f, 10.0f});
    BomberDrone* drone = bomber({10.0f, 8.0f});
    LightComponent* light = drone->owner()->addComponent<LightComponent>();
    game.step(2);
    ASSERT_EQ(drone->actions.activeListIndex(), 1u);
    // First alert: both ranges are now the alert range.
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 3.0f);
    EXPECT_FLOAT_EQ(light->color.r, 0.863f);
    EXPECT_FLOAT_EQ(light->color.b, 0.127f);
    game.step(30);

    one->transform().setPosition({60.0f, 10.0f, 0.0f});
    game.step();
    EXPECT_EQ(drone->actions.activeListIndex(), 0u);
    // Re-based on where the drone was when the chase ended (it may have
    // drifted a little in the physics step since).
    const glm::vec2 base = drone->m_MovementWayPoints.spawn_pos;
    EXPECT_LT(glm::length(base - at(*drone->owner())), 0.05f);
    EXPECT_GT(glm::length(base - glm::vec2(10.0f, 8.0f)), 0.01f);
    ASSERT_EQ(drone->m_MovementWayPoints.points.size(), 2u);
    EXPECT_EQ(drone->m_MovementWayPoints.points[0], base + glm::vec2(-1.0f, 0.0f));
    EXPECT_EQ(drone->m_MovementWayPoints.points[1], base + glm::vec2(1.0f, 0.0f));
    EXPECT_FLOAT_EQ(light->color.r, 0.25f);
    EXPECT_FLOAT_EQ(light->color.g, 1.0f);
    EXPECT_FLOAT_EQ(light->color.b, 0.8f);
    // And it stays on patrol.
    game.step(20);
    EXPECT_EQ(drone->actions.activeListIndex(), 0u);
}

// Without a rigid body the bomber chases but drops nothing.
TEST_F(DronesBurstBomber, BomberWithoutBodyDropsNoBombs) {
    player("Player One", {10.0f, 10.0f});
    Entity* e = area.createEntity("Bomber");
    e->transform().setPosition({10.0f, 8.0f, 0.0f});
    BomberDrone* drone = e->add<BomberDrone>();
    drone->m_BulletData.bullet_prefab.prefab_path = kBullet;
    drone->m_BulletData.life_time = 100.0f;
    drone->m_AlertRange = 6.0f;
    game.step(3 * kBombSteps);
    EXPECT_EQ(drone->actions.activeListIndex(), 1u);
    EXPECT_TRUE(bullets().empty());
}

// A follow record without points gets the one the chase writes.
TEST_F(DronesBurstBomber, BomberWithEmptyFollowPointsDoesNotCrash) {
    player("Player One", {10.0f, 10.0f});
    BomberDrone* drone = bomber({10.0f, 8.0f});
    JsonValue data = test::parseJson(R"({"m_FollowWayPoints": {"rel_points": []}, "m_AlertRange": 6,
                                   "m_AttackRange": 8, "m_DistanceAbovePlayer": 5})");
    drone->deserialize(data);
    EXPECT_TRUE(drone->m_FollowWayPoints.rel_points.empty());
    EXPECT_TRUE(drone->m_FollowWayPoints.points.empty());
    game.step(3);
    ASSERT_EQ(drone->actions.activeListIndex(), 1u);
    ASSERT_EQ(drone->m_FollowWayPoints.points.size(), 1u);
    EXPECT_EQ(drone->m_FollowWayPoints.points[0], glm::vec2(10.0f, 5.0f));
    game.step(200);
}

// ---- both drones --------------------------------------------------------------------------

// Until a player first comes inside the alert range a drone reacts at its
// attack range; from then on both ranges are the alert range.
TEST_F(DronesBurstBomber, FirstAlertNarrowsTheAttackRangeForGood) {
    Entity* one = player("Player One", {2.5f, 0.0f});
    BurstFireDrone* b = burst({0.0f, 0.0f});  // alert 2, attack 3
    game.step();
    EXPECT_FLOAT_EQ(b->m_AttackRange, 3.0f);
    EXPECT_EQ(bullets().size(), 1u);  // between the ranges: a target
    one->transform().setPosition({1.5f, 0.0f, 0.0f});
    game.step();
    EXPECT_FLOAT_EQ(b->m_AttackRange, 2.0f);
    EXPECT_FALSE(b->m_FirstAlert);
    one->transform().setPosition({2.5f, 0.0f, 0.0f});
    b->m_NumBulletsInBurstCounter = 0;
    const std::size_t shots = bullets().size();
    game.step(300);
    EXPECT_EQ(bullets().size(), shots);  // out of range for good
    EXPECT_FLOAT_EQ(b->m_AttackRange, 2.0f);

    // The bomber (alert 3, attack 6): distance 4 starts no chase, 2.5 does,
    // on the next update.
    Entity* two = player("Player Two", {50.0f, 4.0f});
    BomberDrone* d = bomber({50.0f, 0.0f});
    d->m_MovementWayPoints.points.clear();
    game.step(3);
    EXPECT_EQ(d->actions.activeListIndex(), 0u);
    EXPECT_FLOAT_EQ(d->m_AttackRange, 6.0f);
    two->transform().setPosition({50.0f, 2.5f, 0.0f});
    game.step();
    EXPECT_FLOAT_EQ(d->m_AttackRange, 3.0f);
    EXPECT_EQ(d->actions.activeListIndex(), 1u);
}

// With dt 0 the first-alert rule still runs, but the lists do not and a dead
// drone stays.
TEST_F(DronesBurstBomber, PausedDronesNeitherActNorDie) {
    player("Player One", {1.5f, 0.0f});
    BurstFireDrone* b = burst({0.0f, 0.0f});
    player("Player Two", {50.0f, 1.5f});
    BomberDrone* d = bomber({50.0f, 0.0f});
    b->owner()->addComponent<CombatComponent>()->health = 0.0f;
    d->owner()->addComponent<CombatComponent>()->health = 0.0f;

    for (int i = 0; i < 100; ++i) {
        b->onUpdate(0.0f);
        d->onUpdate(0.0f);
    }
    EXPECT_FALSE(b->owner()->isDeleted());
    EXPECT_FALSE(d->owner()->isDeleted());
    EXPECT_TRUE(bullets().empty());
    EXPECT_FALSE(b->actions.hasData(game::AIKeyDetectedPlayer));
    EXPECT_EQ(d->actions.activeListIndex(), 0u);
    EXPECT_TRUE(camera().shakes.empty());
    // The first alert still ran.
    EXPECT_FALSE(b->m_FirstAlert);
    EXPECT_FALSE(d->m_FirstAlert);
}

// At minimum health a drone explodes with its effect pair, shakes the screen
// and deletes its entity on the same update.
TEST_F(DronesBurstBomber, DronesDieAtMinimumHealth) {
    struct Case {
        const char* what;
        int kind;  // 0 burst, 1 purple burst, 2 bomber
        const char* fireball;
        const char* shrapnel;
    };
    const Case cases[] = {
        {"burst", 0, "BurstDroneFireball.pfx", "BurstDroneShrapnel.pfx"},
        {"purple burst", 1, "BasicDroneFireball.pfx", "BasicDroneShrapnel.pfx"},
        {"bomber", 2, "BomberDroneFireball.pfx", "BomberDroneShrapnel.pfx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::HeadlessGame local;
        local.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        Area& a = local.createArea();
        ParticleRendererSystem& p = *local.engine().getSystem<ParticleRendererSystem>();
        CameraMovementSystem& cam = *local.engine().getSystem<CameraMovementSystem>();
        p.worldEffects.clear();
        cam.clearShakes();
        Entity* e = a.createEntity("Drone");
        e->transform().setPosition({3.0f, 4.0f, 0.0f});
        if (c.kind == 2) {
            e->add<BomberDrone>();
        } else {
            e->add<BurstFireDrone>()->m_IsPurple = c.kind == 1;
        }
        CombatComponent* combat = e->addComponent<CombatComponent>();
        combat->initialize(e);
        combat->min_health = 20.0f;
        local.step(5);
        EXPECT_FALSE(e->isDeleted());
        EXPECT_TRUE(p.worldEffects.empty());

        ASSERT_TRUE(combat->changeHealth(-80.0f, 0.0f));
        // The combat system shows the new health in its part of the step; the
        // drone goes in the update that sees it.
        for (int i = 0; i < 10 && !e->isDeleted(); ++i) {
            EXPECT_TRUE(p.worldEffects.empty());
            local.step();
        }
        ASSERT_TRUE(e->isDeleted());
        ASSERT_EQ(p.worldEffects.size(), 2u);
        // At the drone's position (it has been patrolling meanwhile).
        for (const ParticleEffectInstance& effect : p.worldEffects)
            EXPECT_EQ(effect.position, e->transform().localPosition());
        EXPECT_TRUE(hasFile(p, c.fireball));
        EXPECT_TRUE(hasFile(p, c.shrapnel));
        ASSERT_EQ(cam.shakes.size(), 1u);
        EXPECT_FLOAT_EQ(cam.shakes.front().duration, 1.0f);
        EXPECT_FLOAT_EQ(cam.shakes.front().magnitude, 0.1f);
    }
}

// A drone made in the editor keeps its constructor values; one read from JSON
// without its keys takes the JSON defaults.
TEST_F(DronesBurstBomber, ConstructorValuesAndJsonDefaults) {
    BurstFireDrone* b = burst({0.0f, 0.0f});
    EXPECT_EQ(b->flags(), FRAME_HOOKS);
    EXPECT_FLOAT_EQ(b->m_AlertRange, 2.0f);
    EXPECT_FLOAT_EQ(b->m_AttackRange, 3.0f);
    EXPECT_FLOAT_EQ(b->m_FireRateTimer.time, 1.0f);
    EXPECT_EQ(b->m_FireRateTimer.flags, game::TimerData::BLOCK);
    EXPECT_FLOAT_EQ(b->m_BurstTimer.time, 3.0f);
    EXPECT_EQ(b->m_NumBulletsInBurst, 3u);
    EXPECT_FLOAT_EQ(b->blockDist, 2.0f);
    EXPECT_FLOAT_EQ(b->eyeDist, 0.2f);
    EXPECT_FALSE(b->m_IsPurple);
    EXPECT_EQ(b->actions.listCount(), 1u);
    EXPECT_EQ(b->actions.grabList(game::AIStateMovement).size(), 3u);
    JsonValue empty = test::parseJson("{}");
    b->deserialize(empty);
    EXPECT_FLOAT_EQ(b->m_AlertRange, 3.0f);
    EXPECT_FLOAT_EQ(b->m_AttackRange, 3.0f);

    BomberDrone* d = bomber({5.0f, 5.0f});
    EXPECT_EQ(d->flags(), FRAME_HOOKS);
    EXPECT_FLOAT_EQ(d->m_DistanceAbovePlayer, 5.0f);
    EXPECT_FLOAT_EQ(d->m_AlertRange, 3.0f);
    EXPECT_FLOAT_EQ(d->m_AttackRange, 6.0f);
    EXPECT_FLOAT_EQ(d->m_BombTimer.time, 1.0f);
    EXPECT_EQ(d->m_BombTimer.flags, game::TimerData::BLOCK | game::TimerData::RESTART);
    ASSERT_EQ(d->m_FollowWayPoints.rel_points.size(), 1u);
    EXPECT_EQ(d->m_FollowWayPoints.rel_points[0], glm::vec2(-1.0f, 0.0f));
    ASSERT_EQ(d->m_FollowWayPoints.points.size(), 1u);
    EXPECT_EQ(d->m_FollowWayPoints.points[0], glm::vec2(4.0f, 5.0f));
    EXPECT_EQ(d->actions.listCount(), 2u);
    EXPECT_EQ(d->actions.grabList(game::AIStateMovement).size(), 3u);
    EXPECT_EQ(d->actions.grabList(game::AIStateShootPattern).size(), 4u);
    d->deserialize(empty);
    EXPECT_FLOAT_EQ(d->m_DistanceAbovePlayer, 6.0f);
}

// Area save -> load keeps every stored field of both drones.
TEST_F(DronesBurstBomber, SaveLoadRoundTrip) {
    game.loadArea(kArea);
    auto check = [](Area& a) {
        Entity* be = a.findEntity("Burst");
        ASSERT_NE(be, nullptr);
        BurstFireDrone* b = be->get<BurstFireDrone>();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_BulletData.bullet_prefab.prefab_path, kBullet);
        EXPECT_FLOAT_EQ(b->m_BulletData.speed, 2.5f);
        EXPECT_FLOAT_EQ(b->m_BulletData.life_time, 0.75f);
        EXPECT_EQ(b->m_BulletData.spawn_offset, glm::vec2(0.25f, -0.5f));
        const std::vector<glm::vec2> rel{{-0.5f, 0.0f}, {0.5f, 0.25f}};
        EXPECT_EQ(b->m_WayPoints.rel_points, rel);
        EXPECT_FLOAT_EQ(b->m_WayPoints.max_speed, 1.5f);
        EXPECT_FLOAT_EQ(b->m_WayPoints.max_force, 0.2f);
        EXPECT_FLOAT_EQ(b->m_WayPoints.arrive_radius, 0.4f);
        EXPECT_EQ(b->m_WayPoints.spawn_pos, glm::vec2(11.5f, 9.0f));
        EXPECT_FLOAT_EQ(b->m_BurstTimer.time, 2.5f);
        EXPECT_FLOAT_EQ(b->m_FireRateTimer.time, 0.5f);
        EXPECT_FLOAT_EQ(b->m_AlertRange, 2.5f);
        EXPECT_FLOAT_EQ(b->m_AttackRange, 3.5f);
        EXPECT_EQ(b->m_NumBulletsInBurst, 4u);
        EXPECT_TRUE(b->m_IsPurple);
        EXPECT_FLOAT_EQ(b->blockDist, 1.5f);
        EXPECT_FLOAT_EQ(b->eyeDist, 0.3f);

        Entity* de = a.findEntity("Bomber");
        ASSERT_NE(de, nullptr);
        BomberDrone* d = de->get<BomberDrone>();
        ASSERT_NE(d, nullptr);
        const std::vector<glm::vec2> move{{-2.0f, 0.0f}, {2.0f, 0.0f}};
        EXPECT_EQ(d->m_MovementWayPoints.rel_points, move);
        EXPECT_FLOAT_EQ(d->m_MovementWayPoints.max_speed, 2.0f);
        EXPECT_FLOAT_EQ(d->m_MovementWayPoints.max_force, 0.5f);
        EXPECT_FLOAT_EQ(d->m_MovementWayPoints.arrive_radius, 0.3f);
        EXPECT_EQ(d->m_MovementWayPoints.spawn_pos, glm::vec2(10.0f, 6.0f));
        const std::vector<glm::vec2> follow{{0.0f, 0.0f}};
        EXPECT_EQ(d->m_FollowWayPoints.rel_points, follow);
        EXPECT_FLOAT_EQ(d->m_FollowWayPoints.max_speed, 3.0f);
        EXPECT_FLOAT_EQ(d->m_FollowWayPoints.max_force, 0.6f);
        EXPECT_FLOAT_EQ(d->m_FollowWayPoints.arrive_radius, 0.2f);
        EXPECT_EQ(d->m_FollowWayPoints.spawn_pos, glm::vec2(10.0f, 6.0f));
        EXPECT_FLOAT_EQ(d->m_BombTimer.time, 0.75f);
        EXPECT_EQ(d->m_BulletData.bullet_prefab.prefab_path, kBullet);
        EXPECT_FLOAT_EQ(d->m_BulletData.speed, 4.0f);
        EXPECT_FLOAT_EQ(d->m_BulletData.life_time, 0.5f);
        EXPECT_EQ(d->m_BulletData.spawn_offset, glm::vec2(0.0f, 0.5f));
        EXPECT_FLOAT_EQ(d->m_AlertRange, 5.0f);
        EXPECT_FLOAT_EQ(d->m_AttackRange, 7.0f);
        EXPECT_FLOAT_EQ(d->m_DistanceAbovePlayer, 3.5f);
    };
    {
        SCOPED_TRACE("loaded");
        check(*game.area());
    }
    const std::string saved = ::testing::TempDir() + "drones_burst_bomber_saved_" + std::to_string(::getpid()) + ".area.json";
    ASSERT_TRUE(game.area()->save(saved));
    game.loadArea(saved);
    {
        SCOPED_TRACE("saved and loaded again");
        check(*game.area());
    }
    std::remove(saved.c_str());
}

// The inspectors list their fields in order under their labels.
TEST_F(DronesBurstBomber, InspectorsShowTheirFieldsInOrder) {
    struct Case {
        const char* what;
        Behavior* drone;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"burst",
         burst({0.0f, 0.0f}),
         {"bullet", "way points", "m_AlertRange", "m_AttackRange", "Time Between Burst", "Time Between Bullet",
          "m_NumBulletsInBurst", "m_NumBulletsInBurstCounter", "m_IsPurple", "wall blocking distance", "eye dist"}},
        {"bomber",
         bomber({5.0f, 0.0f}),
         {"distance above player", "alert range", "attack range", "bullet", "bomb fire rate", "movement way point",
          "follow way point"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::GuiFrames gui;
        gui.openGui();
        gui.beginFrame();
        ImGui::LogToBuffer(0);
        c.drone->onInspect();
        const std::string logged = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        gui.endFrame();
        gui.closeGui();
        std::size_t from = 0;
        for (const std::string& label : c.labels) {
            const std::size_t found = logged.find(label, from);
            EXPECT_NE(found, std::string::npos) << label << " in\n" << logged;
            if (found != std::string::npos) from = found + label.size();
        }
    }
}

// Long runs with one player and with none.
TEST_F(DronesBurstBomber, ThousandStepsWithOnePlayerOrNone) {
    game.loadArea(kArea);
    Area& a = *game.area();
    a.findEntity("Player Two")->deleteSelf();
    game.step(1000);
    EXPECT_NE(a.findEntity("Burst"), nullptr);
    EXPECT_NE(a.findEntity("Bomber"), nullptr);
    EXPECT_EQ(a.findEntity("Bomber")->get<BomberDrone>()->actions.activeListIndex(), 1u);

    a.findEntity("Player One")->deleteSelf();
    game.step(1000);
    EXPECT_NE(a.findEntity("Burst"), nullptr);
    EXPECT_NE(a.findEntity("Bomber"), nullptr);
    EXPECT_EQ(a.findEntity("Bomber")->get<BomberDrone>()->actions.activeListIndex(), 0u);
}

}  // namespace
