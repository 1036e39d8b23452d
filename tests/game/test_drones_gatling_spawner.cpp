#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ai/ks_gatling_drone.h"
#include "game/ai/ks_spawner_drone.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_collision_families.h"
#include "support/oska_headless_game.h"

using namespace oska;
using game::GatlingDrone;
using game::SpawnerDrone;

namespace {

constexpr const char* kPlain = "tests/data/prefabs/bullet_plain.prefab.json";
constexpr const char* kArea = "tests/data/areas/drones_gatling_spawner.area.json";
constexpr std::uint32_t kDroneFamily = game::DRONE_FAMILY;
constexpr std::uint32_t kPlatformFamily = game::PLATFORM_FAMILY;
constexpr std::uint32_t kPlayerFamily = game::PLAYER_FAMILY;
constexpr float kDt = 0.016f;

constexpr std::size_t kMovement = 0;
constexpr std::size_t kShootPattern = 1;
constexpr std::size_t kDeath = 2;

std::size_t countBullets(const Area& area) {
    std::size_t n = 0;
    for (const Entity* e = area.activeEntities.head(); e; e = e->next())
        if (e->get<game::BulletMovement>() && !e->isDeleted()) ++n;
    return n;
}

// A unique file for an area save, removed with the object.
struct ScratchFile {
    ScratchFile() {
        static int counter = 0;
        path = (std::filesystem::temp_directory_path() /
                ("oska_drones_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".area.json"))
                   .string();
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    std::string path;
};

struct DroneArena : ::testing::Test {
    DroneArena() {
        // Every behaviour runs every step, wherever it is.
        game.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        camera().clearShakes();
        particles().worldEffects.clear();
    }

    CameraMovementSystem& camera() { return *game.engine().getSystem<CameraMovementSystem>(); }
    ParticleRendererSystem& particles() { return *game.engine().getSystem<ParticleRendererSystem>(); }

    // A player body that stays where it is put and touches nothing.
    Entity* player(const char* name, glm::vec2 at) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0.0f});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        c->setBox(0.8f, 1.6f);
        c->computeMass(0.0f);
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = kPlayerFamily;
        body->flags = 0;
        e->addComponent<CombatComponent>();
        return e;
    }
    // A static platform box centred on `at`.
    Entity* platform(glm::vec2 at, glm::vec2 size) {
        Entity* e = area.createEntity("Platform");
        e->transform().setPosition({at, 0.0f});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        c->setBox(size.x, size.y);
        c->computeMass(0.0f);
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = kPlatformFamily;
        body->flags = 0;
        return e;
    }
    // A drone body (gravity on until the drone switches it off) with a
    // combat component, an eye with a light and a hull child.
    Entity* droneEntity(const char* name, glm::vec2 at) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0.0f});
        e->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(0.4f);
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = kDroneFamily;
        body->flags = RigidBodyComponent::USE_GRAVITY;
        e->addComponent<CombatComponent>();
        Entity* eye = e->addChild("Eye");
        eye->transform().setPosition({0.0f, 0.0f, -0.1f});
        eye->addComponent<LightComponent>();
        e->addChild("Hull")->transform().setPosition({0.3f, 0.1f, 0.0f});
        return e;
    }
    // A gatling drone that holds its place (its patrol is one point where it
    // stands) and fires long-lived plain bullets.
    GatlingDrone* gatling(glm::vec2 at = {0.0f, 0.0f}) {
        GatlingDrone* drone = droneEntity("Gatling", at)->add<GatlingDrone>();
        drone->m_WayPointData.rel_points = {{0.0f, 0.0f}};
        drone->m_WayPointData.commit();
        drone->m_Bullet.bullet_prefab.prefab_path = kPlain;
        drone->m_Bullet.life_time = 100.0f;
        return drone;
    }
    SpawnerDrone* spawner(glm::vec2 at = {0.0f, 0.0f}) {
        SpawnerDrone* drone = droneEntity("Spawner", at)->add<SpawnerDrone>();
        drone->m_WayPointData.rel_points = {{0.0f, 0.0f}};
        drone->m_WayPointData.commit();
        drone->m_Bullet.bullet_prefab.prefab_path = kPlain;
        drone->m_Bullet.life_time = 100.0f;
        return drone;
    }
    static void kill(Entity* e) {
        CombatComponent* combat = e->getComponent<CombatComponent>();
        combat->health = combat->targetHealth = combat->min_health;
    }
    static void moveTo(Entity* e, glm::vec2 at) { e->transform().setPosition({at, 0.0f}); }

    // Steps one update at a time for up to `limit` updates; the numbers (1 =
    // the first update stepped) of the updates in which bullets appeared.
    std::vector<int> bulletUpdates(int limit) {
        std::vector<int> at;
        std::size_t before = countBullets(area);
        for (int i = 1; i <= limit; ++i) {
            game.step();
            const std::size_t now = countBullets(area);
            for (std::size_t k = before; k < now; ++k) at.push_back(i);
            before = now;
        }
        return at;
    }

    test::HeadlessGame game;
    Area& area = game.createArea();
};

// ---- gatling drone ----------------------------------------------------------------------

TEST_F(DroneArena, GatlingBuildsThreeListsAndFloats) {
    GatlingDrone* drone = gatling();
    EXPECT_STREQ(drone->getName(), "Gatling Drone");
    EXPECT_EQ(drone->flags(), FRAME_HOOKS);
    ASSERT_EQ(drone->actions.listCount(), 3u);
    EXPECT_EQ(drone->actions.grabList("Movement").size(), 2u);
    EXPECT_EQ(drone->actions.grabList("ShootPattern").size(), 4u);
    EXPECT_EQ(drone->actions.grabList("Death").size(), 3u);
    EXPECT_EQ(drone->actions.activeListIndex(), kMovement);
    EXPECT_EQ(drone->owner()->getComponent<RigidBodyComponent>()->flags & RigidBodyComponent::USE_GRAVITY, 0u);
    EXPECT_NE(drone->owner()->getComponent<AudioComponent>(), nullptr);
}

// A player between the alert range (7) and the attack range (9) never starts
// an attack; once one came within the alert range, the attack range is the
// alert range, so the same distance ends the attack.
TEST_F(DroneArena, GatlingSwitchesListsByAlertAndAttackRange) {
    GatlingDrone* drone = gatling();
    Entity* one = player("Player One", {8.0f, 0.0f});
    Entity* eye = drone->owner()->findChild("Eye");
    LightComponent* light = eye->getComponent<LightComponent>();

    game.step(20);
    EXPECT_EQ(drone->actions.activeListIndex(), kMovement);
    EXPECT_TRUE(drone->m_FirstAlert);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 9.0f);

    moveTo(one, {0.0f, 5.0f});
    game.step();
    EXPECT_EQ(drone->actions.activeListIndex(), kShootPattern);
    EXPECT_FALSE(drone->m_FirstAlert);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 7.0f);
    ASSERT_TRUE(drone->actions.hasData(game::AIKeyDetectedPlayer));
    EXPECT_EQ(game::detectedPlayer(drone->actions, area), one);

    // Aiming: the eye leans toward the player and glows red.
    game.step();
    EXPECT_EQ(drone->actions.activeListIndex(), kShootPattern);
    EXPECT_NEAR(eye->transform().localPosition().x, 0.0f, 1e-5f);
    EXPECT_NEAR(eye->transform().localPosition().y, 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(eye->transform().localPosition().z, -0.1f);
    EXPECT_NEAR(light->transform.localRotation().z, 1.5707964f, 1e-5f);
    EXPECT_FLOAT_EQ(light->color.r, 0.863f);
    moveTo(one, {-3.0f, 0.0f});
    game.step();
    EXPECT_NEAR(eye->transform().localPosition().x, -0.2f, 1e-5f);
    EXPECT_NEAR(light->transform.localRotation().z, 3.14159265f, 1e-5f);
    EXPECT_NEAR(drone->m_Bullet.direction.x, -3.0f, 1e-4f);

    // Out of the (collapsed) attack range: back to the patrol, eye at rest.
    moveTo(one, {8.0f, 0.0f});
    game.step();
    EXPECT_EQ(drone->actions.activeListIndex(), kMovement);
    EXPECT_FLOAT_EQ(eye->transform().localPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(eye->transform().localPosition().y, 0.0f);
    EXPECT_FLOAT_EQ(light->color.g, 1.0f);
    EXPECT_NEAR(light->transform.localRotation().z, 1.5707964f, 1e-6f);
    game.step(20);
    EXPECT_EQ(drone->actions.activeListIndex(), kMovement);

    // Player Two within the alert range is found as well.
    Entity* two = player("Player Two", {0.0f, -6.5f});
    game.step();
    EXPECT_EQ(drone->actions.activeListIndex(), kShootPattern);
    EXPECT_EQ(game::detectedPlayer(drone->actions, area), two);
}

// Two seconds of wind-up from the entry into "ShootPattern", then one bullet
// every fifth update along the line to the player.
TEST_F(DroneArena, GatlingWindsUpTwoSecondsThenFiresEveryFifthUpdate) {
    GatlingDrone* drone = gatling();
    player("Player One", {3.0f, 0.0f});
    game.step();
    ASSERT_EQ(drone->actions.activeListIndex(), kShootPattern);

    const std::vector<int> at = bulletUpdates(200);
    ASSERT_GE(at.size(), 10u);
    // Update 1 is the entering pass: the wind-up's 2.0 s (125 updates) run
    // out before the first shot.
    EXPECT_GT(at[0], 125);
    EXPECT_LE(at[0], 133);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 5) << "bullet " << i;

    for (const Entity* e = area.activeEntities.head(); e; e = e->next()) {
        if (const auto* movement = e->get<game::BulletMovement>()) {
            EXPECT_NEAR(movement->direction().x, 1.0f, 1e-5f);
            EXPECT_NEAR(movement->direction().y, 0.0f, 1e-5f);
        }
    }
}

// Leaving the attack range and coming back restarts the wind-up, unless the
// player is back in the very first update after the drone returned to its
// patrol: that switch happens in the patrol's entering pass, so "ShootPattern"
// is not entered again and keeps firing.
TEST_F(DroneArena, GatlingWindUpRestartRule) {
    GatlingDrone* drone = gatling();
    Entity* one = player("Player One", {3.0f, 0.0f});
    game.step();
    ASSERT_FALSE(bulletUpdates(140).empty());

    // Out for one update only: the aim sends the drone back, the patrol's
    // entering pass sees the player again.
    moveTo(one, {20.0f, 0.0f});
    game.step();
    ASSERT_EQ(drone->actions.activeListIndex(), kMovement);
    moveTo(one, {3.0f, 0.0f});
    game.step();
    ASSERT_EQ(drone->actions.activeListIndex(), kShootPattern);
    std::vector<int> at = bulletUpdates(12);
    ASSERT_FALSE(at.empty());
    EXPECT_LE(at[0], 6);

    // Out for longer: the next entry into "ShootPattern" winds up again.
    moveTo(one, {20.0f, 0.0f});
    game.step(3);
    ASSERT_EQ(drone->actions.activeListIndex(), kMovement);
    moveTo(one, {3.0f, 0.0f});
    game.step();
    ASSERT_EQ(drone->actions.activeListIndex(), kShootPattern);
    at = bulletUpdates(140);
    ASSERT_FALSE(at.empty());
    EXPECT_GT(at[0], 125);
}

// While shooting nothing drives the drone: it coasts to a halt.
TEST_F(DroneArena, GatlingSlowsDownWhileShooting) {
    GatlingDrone* drone = gatling();
    player("Player One", {3.0f, 0.0f});
    drone->onUpdate(kDt);
    ASSERT_EQ(drone->actions.activeListIndex(), kShootPattern);
    RigidBodyComponent* body = drone->owner()->getComponent<RigidBodyComponent>();
    body->velocity = {1.0f, -0.5f};
    drone->onUpdate(kDt);
    EXPECT_FLOAT_EQ(body->velocity.x, 0.94f);
    EXPECT_FLOAT_EQ(body->velocity.y, -0.47f);
    drone->onUpdate(kDt);
    EXPECT_FLOAT_EQ(body->velocity.x, 0.94f * 0.94f);
}

// Death: the drone sheds every child as falling debris, tumbles, bursts into
// sparks and fire, shakes the screen and is removed 4 s later with its debris.
TEST_F(DroneArena, GatlingDeathShedsChildrenAndRemovesItselfAfterFourSeconds) {
    GatlingDrone* drone = gatling({2.0f, 1.0f});
    Entity* self = drone->owner();
    Entity* eye = self->findChild("Eye");
    Entity* hull = self->findChild("Hull");
    RigidBodyComponent* hullBody = hull->addComponent<RigidBodyComponent>();
    hullBody->collide_family = 16;
    // A player close by: the dead drone no longer looks out or aims.
    player("Player One", {4.0f, 1.0f});
    self->addComponent<LightComponent>();

    kill(self);
    drone->onUpdate(kDt);
    EXPECT_EQ(drone->actions.activeListIndex(), kDeath);
    EXPECT_EQ(self->children().size(), 2u);

    drone->onUpdate(kDt);
    EXPECT_TRUE(self->children().empty());
    for (Entity* child : {eye, hull}) {
        SCOPED_TRACE(child->name());
        EXPECT_EQ(child->parent(), nullptr);
        RigidBodyComponent* body = child->getComponent<RigidBodyComponent>();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->collide_against, kPlatformFamily);
        EXPECT_NE(body->flags & RigidBodyComponent::USE_GRAVITY, 0u);
        EXPECT_EQ(body->velocity, glm::vec2(0.5f, 0.5f));
        ASSERT_NE(child->get<game::TimedDestruction>(), nullptr);
        EXPECT_FLOAT_EQ(child->get<game::TimedDestruction>()->lifetime(), 4.0f);
    }
    EXPECT_EQ(hullBody, hull->getComponent<RigidBodyComponent>());
    EXPECT_EQ(hullBody->collide_family, 16u);
    // Debris keeps its place in the world.
    EXPECT_FLOAT_EQ(hull->transform().localPosition().x, 2.3f);
    EXPECT_FLOAT_EQ(hull->transform().localPosition().y, 1.1f);

    RigidBodyComponent* body = self->getComponent<RigidBodyComponent>();
    EXPECT_EQ(body->velocity, glm::vec2(-0.6f, 0.5f));
    EXPECT_NE(body->flags & RigidBodyComponent::USE_GRAVITY, 0u);
    EXPECT_NE(body->flags & RigidBodyComponent::ROTATES, 0u);
    EXPECT_FLOAT_EQ(body->angularVelocity, 0.6f);
    EXPECT_FALSE(self->hasComponent<LightComponent>());
    EXPECT_EQ(particles().worldEffects.size(), 3u);  // sparks, fireball, shrapnel
    EXPECT_EQ(camera().shakes.size(), 1u);
    EXPECT_EQ(drone->actions.grabList("Death").size(), 2u);  // the explosion ran once
    EXPECT_FALSE(self->isDeleted());

    // About 4 s (250 updates) later the drone is gone, and so is its debris.
    int steps = 0;
    while (area.findEntity("Gatling") && steps < 400) {
        game.step();
        ++steps;
        EXPECT_LE(camera().shakes.size(), 1u);
    }
    EXPECT_GE(steps, 245);
    EXPECT_LE(steps, 256);
    game.step(5);
    EXPECT_EQ(area.findEntity("Eye"), nullptr);
    EXPECT_EQ(area.findEntity("Hull"), nullptr);
}

// ---- spawner drone ----------------------------------------------------------------------

TEST_F(DroneArena, SpawnerBuildsTwoListsAndFloats) {
    SpawnerDrone* drone = spawner();
    EXPECT_STREQ(drone->getName(), "Spawner Drone");
    EXPECT_EQ(drone->flags(), FRAME_HOOKS);
    ASSERT_EQ(drone->actions.listCount(), 2u);
    EXPECT_EQ(drone->actions.grabList("Movement").size(), 2u);
    EXPECT_EQ(drone->actions.grabList("ShootPattern").size(), 3u);
    EXPECT_EQ(drone->owner()->getComponent<RigidBodyComponent>()->flags & RigidBodyComponent::USE_GRAVITY, 0u);
    EXPECT_EQ(drone->owner()->getComponent<AudioComponent>(), nullptr);
}

// With a player on the ray: one update in "Movement", two in "ShootPattern",
// over and over; the fire-rate timer counts only the "ShootPattern" updates,
// so bullets come every 7 or 8 updates, all along the look direction.
TEST_F(DroneArena, SpawnerAlternatesListsAndFiresEverySeventhOrEighthUpdate) {
    SpawnerDrone* drone = spawner();
    player("Player One", {0.0f, 5.0f});

    std::string ran;
    std::vector<int> at;
    std::size_t before = countBullets(area);
    for (int i = 1; i <= 90; ++i) {
        ran += drone->actions.activeListIndex() == kMovement ? 'M' : 'S';
        game.step();
        const std::size_t now = countBullets(area);
        for (std::size_t k = before; k < now; ++k) at.push_back(i);
        before = now;
    }
    std::string expected;
    while (expected.size() < ran.size()) expected += "MSS";
    EXPECT_EQ(ran, expected);

    ASSERT_GE(at.size(), 8u);
    for (std::size_t i = 1; i < at.size(); ++i) {
        const int gap = at[i] - at[i - 1];
        EXPECT_TRUE(gap == 7 || gap == 8) << "gap " << gap << " before bullet " << i;
    }
    for (const Entity* e = area.activeEntities.head(); e; e = e->next()) {
        if (const auto* movement = e->get<game::BulletMovement>()) {
            EXPECT_NEAR(movement->direction().x, 0.0f, 1e-5f);
            EXPECT_NEAR(movement->direction().y, 1.0f, 1e-5f);
        }
    }
    EXPECT_EQ(drone->m_Bullet.direction, glm::vec2(0.0f, 1.0f));
}

// Only a player on the ray, within the attack range and before any platform
// is seen.
TEST(SpawnerDroneRay, SeesOnlyPlayersOnItsRay) {
    struct Case {
        const char* what;
        glm::vec2 player;
        bool platformBetween;
        bool seen;
    };
    const Case cases[] = {
        {"on the ray", {0.0f, 6.0f}, false, true},        {"beside the ray", {3.0f, 3.0f}, false, false},
        {"below the drone", {0.0f, -4.0f}, false, false}, {"beyond the attack range", {0.0f, 10.5f}, false, false},
        {"behind a platform", {0.0f, 6.0f}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::HeadlessGame g;
        g.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        Area& a = g.createArea();
        Entity* e = a.createEntity("Spawner");
        e->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(0.4f);
        e->addComponent<RigidBodyComponent>()->collide_family = kDroneFamily;
        SpawnerDrone* drone = e->add<SpawnerDrone>();
        drone->m_WayPointData.rel_points = {{0.0f, 0.0f}};
        drone->m_WayPointData.commit();
        Entity* p = a.createEntity("Player One");
        p->transform().setPosition({c.player, 0.0f});
        ColliderComponent* box = p->addComponent<ColliderComponent>(ColliderType::Polygon);
        box->setBox(0.8f, 1.6f);
        box->computeMass(0.0f);
        RigidBodyComponent* body = p->addComponent<RigidBodyComponent>();
        body->collide_family = kPlayerFamily;
        body->flags = 0;
        if (c.platformBetween) {
            Entity* wall = a.createEntity("Platform");
            wall->transform().setPosition({0.0f, 3.0f, 0.0f});
            ColliderComponent* w = wall->addComponent<ColliderComponent>(ColliderType::Polygon);
            w->setBox(4.0f, 0.2f);
            w->computeMass(0.0f);
            RigidBodyComponent* wb = wall->addComponent<RigidBodyComponent>();
            wb->collide_family = kPlatformFamily;
            wb->flags = 0;
        }
        bool switched = false;
        for (int i = 0; i < 10; ++i) {
            g.step();
            switched = switched || drone->actions.activeListIndex() == kShootPattern;
        }
        EXPECT_EQ(switched, c.seen);
    }
}

// The spawner dies like the other drones: its two effects, a shake and the
// deletion of its entity, on the update in which its combat reports death.
TEST_F(DroneArena, SpawnerExplodesWhenItsHealthRunsOut) {
    SpawnerDrone* drone = spawner({1.0f, 2.0f});
    Entity* self = drone->owner();
    player("Player One", {1.0f, 6.0f});
    game.step(10);
    kill(self);
    drone->onUpdate(kDt);
    EXPECT_TRUE(self->isDeleted());
    ASSERT_EQ(particles().worldEffects.size(), 2u);
    for (const ParticleEffectInstance& effect : particles().worldEffects) {
        EXPECT_FLOAT_EQ(effect.position.x, 1.0f);
        EXPECT_FLOAT_EQ(effect.position.y, 2.0f);
    }
    EXPECT_EQ(camera().shakes.size(), 1u);
    // A later update before the entity is freed does not explode again.
    drone->onUpdate(kDt);
    EXPECT_EQ(particles().worldEffects.size(), 2u);
    game.step(2);
    EXPECT_EQ(area.findEntity("Spawner"), nullptr);
}

// ---- both -------------------------------------------------------------------------------

// A paused game (dt 0) leaves both drones as they are: no list switch, no
// first alert, no death.
TEST_F(DroneArena, PausedDronesNeitherActNorDie) {
    GatlingDrone* g = gatling({0.0f, 0.0f});
    SpawnerDrone* s = spawner({0.0f, -3.0f});
    player("Player One", {0.0f, 3.0f});
    kill(g->owner());
    kill(s->owner());
    for (int i = 0; i < 5; ++i) {
        g->onUpdate(0.0f);
        s->onUpdate(0.0f);
    }
    EXPECT_EQ(g->actions.activeListIndex(), kMovement);
    EXPECT_TRUE(g->m_FirstAlert);
    EXPECT_FLOAT_EQ(g->m_AttackRange, 9.0f);
    EXPECT_EQ(s->actions.activeListIndex(), kMovement);
    EXPECT_FALSE(g->owner()->isDeleted());
    EXPECT_FALSE(s->owner()->isDeleted());
    EXPECT_TRUE(particles().worldEffects.empty());
    EXPECT_EQ(g->owner()->children().size(), 2u);

    g->onUpdate(kDt);
    s->onUpdate(kDt);
    EXPECT_EQ(g->actions.activeListIndex(), kDeath);
    EXPECT_TRUE(s->owner()->isDeleted());
}

// Constructor values and the values a drone read from data without its keys
// takes.
TEST_F(DroneArena, DefaultsWithoutKeys) {
    GatlingDrone* g = gatling();
    EXPECT_FLOAT_EQ(g->m_AlertRange, 7.0f);
    EXPECT_FLOAT_EQ(g->m_AttackRange, 9.0f);
    EXPECT_FLOAT_EQ(g->m_DetectionTimer.time, 2.0f);
    EXPECT_FLOAT_EQ(g->m_FireRateTimer.time, 0.08f);
    JsonValue empty;
    empty.setObject();
    g->deserialize(empty);
    EXPECT_FLOAT_EQ(g->m_AlertRange, 3.0f);
    EXPECT_FLOAT_EQ(g->m_AttackRange, 6.0f);
    EXPECT_FLOAT_EQ(g->m_DetectionTimer.time, 2.0f);

    SpawnerDrone* s = spawner({5.0f, 5.0f});
    s->m_AttackRange = 4.0f;
    s->m_LookDirection = {1.0f, 0.0f};
    s->deserialize(empty);
    EXPECT_FLOAT_EQ(s->m_AttackRange, 9.0f);
    EXPECT_EQ(s->m_LookDirection, glm::vec2(0.0f, 1.0f));
    EXPECT_FLOAT_EQ(s->m_AlertTimer.time, 2.0f);
    EXPECT_FLOAT_EQ(s->m_FireRateTimer.time, 0.08f);
    EXPECT_EQ(s->m_Bullet.bullet_prefab.prefab_path, kPlain);
}

// The keys the level files use: the gatling keeps its bullet settings under
// "m_MovementWayPoints".
TEST_F(DroneArena, StoredUnderTheirKeys) {
    GatlingDrone* g = gatling();
    JsonValue out;
    out.setObject();
    g->serialize(out);
    for (const char* key : {"m_MovementWayPoints", "m_DetectionTimer", "m_FireRateTimer", "m_WayPointData",
                            "m_AlertRange", "m_AttackRange"})
        EXPECT_NE(out.find(key), nullptr) << key;
    ASSERT_NE(out.find("m_MovementWayPoints"), nullptr);
    EXPECT_NE(out["m_MovementWayPoints"].find("bullet_prefab"), nullptr);
    EXPECT_EQ(out["m_DetectionTimer"].find("time")->getNumber(), 2.0);

    SpawnerDrone* s = spawner();
    out.setObject();
    s->serialize(out);
    for (const char* key :
         {"bullet", "way points", "m_AlertTimer", "m_FireRateTimer", "m_AttackRange", "m_LookDirection"})
        EXPECT_NE(out.find(key), nullptr) << key;
}

// The test level's drones read their settings.
TEST(DronesLevel, LoadsTheDronesSettings) {
    test::HeadlessGame game;
    Area& level = game.loadArea(kArea);
    GatlingDrone* loaded = level.findEntity("Gatling")->get<GatlingDrone>();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_Bullet.bullet_prefab.prefab_path, kPlain);
    EXPECT_FLOAT_EQ(loaded->m_Bullet.speed, 4.0f);
    SpawnerDrone* loadedSpawner = level.findEntity("Spawner")->get<SpawnerDrone>();
    ASSERT_NE(loadedSpawner, nullptr);
    EXPECT_FLOAT_EQ(loadedSpawner->m_Bullet.speed, 4.0f);
    EXPECT_EQ(loadedSpawner->m_WayPointData.points.size(), 2u);
    EXPECT_EQ(loadedSpawner->m_WayPointData.points[0], glm::vec2(3.5f, -6.0f));
}

// Every field survives an area save and load.
TEST_F(DroneArena, AreaSaveAndLoadKeepsEveryField) {
    GatlingDrone* g = gatling({1.0f, 2.0f});
    g->m_Bullet.spawn_offset = {0.25f, -0.5f};
    g->m_Bullet.speed = 6.5f;
    g->m_Bullet.life_time = 2.5f;
    g->m_DetectionTimer.time = 1.25f;
    g->m_FireRateTimer.time = 0.1f;
    g->m_WayPointData.rel_points = {{-2.0f, 0.5f}, {0.0f, 1.0f}, {2.0f, 0.5f}};
    g->m_WayPointData.max_speed = 2.5f;
    g->m_WayPointData.max_force = 0.3f;
    g->m_WayPointData.arrive_radius = 0.9f;
    g->m_WayPointData.commit();
    g->m_AlertRange = 4.5f;
    g->m_AttackRange = 5.5f;

    SpawnerDrone* s = spawner({-3.0f, 4.0f});
    s->m_Bullet.spawn_offset = {0.0f, 0.75f};
    s->m_Bullet.speed = 3.5f;
    s->m_Bullet.life_time = 1.5f;
    s->m_AlertTimer.time = 3.25f;
    s->m_FireRateTimer.time = 0.2f;
    s->m_WayPointData.rel_points = {{-1.5f, 0.0f}, {1.5f, 0.0f}};
    s->m_WayPointData.max_speed = 0.5f;
    s->m_WayPointData.max_force = 0.2f;
    s->m_WayPointData.arrive_radius = 0.8f;
    s->m_WayPointData.commit();
    s->m_AttackRange = 6.0f;
    s->m_LookDirection = {-1.0f, 0.0f};

    // The old area goes with the load: keep what to compare with.
    const std::vector<glm::vec2> gRel = g->m_WayPointData.rel_points, gPoints = g->m_WayPointData.points;
    const std::vector<glm::vec2> sRel = s->m_WayPointData.rel_points, sPoints = s->m_WayPointData.points;
    ASSERT_EQ(gPoints.size(), 3u);
    ScratchFile file;
    ASSERT_TRUE(area.save(file.path));
    Area& loaded = game.loadArea(file.path);

    Entity* ge = loaded.findEntity("Gatling");
    ASSERT_NE(ge, nullptr);
    GatlingDrone* g2 = ge->get<GatlingDrone>();
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(g2->m_Bullet.bullet_prefab.prefab_path, kPlain);
    EXPECT_EQ(g2->m_Bullet.spawn_offset, glm::vec2(0.25f, -0.5f));
    EXPECT_FLOAT_EQ(g2->m_Bullet.speed, 6.5f);
    EXPECT_FLOAT_EQ(g2->m_Bullet.life_time, 2.5f);
    EXPECT_FLOAT_EQ(g2->m_DetectionTimer.time, 1.25f);
    EXPECT_FLOAT_EQ(g2->m_FireRateTimer.time, 0.1f);
    EXPECT_EQ(g2->m_WayPointData.rel_points, gRel);
    EXPECT_EQ(g2->m_WayPointData.points, gPoints);
    EXPECT_EQ(g2->m_WayPointData.spawn_pos, glm::vec2(1.0f, 2.0f));
    EXPECT_FLOAT_EQ(g2->m_WayPointData.max_speed, 2.5f);
    EXPECT_FLOAT_EQ(g2->m_WayPointData.max_force, 0.3f);
    EXPECT_FLOAT_EQ(g2->m_WayPointData.arrive_radius, 0.9f);
    EXPECT_FLOAT_EQ(g2->m_AlertRange, 4.5f);
    EXPECT_FLOAT_EQ(g2->m_AttackRange, 5.5f);

    Entity* se = loaded.findEntity("Spawner");
    ASSERT_NE(se, nullptr);
    SpawnerDrone* s2 = se->get<SpawnerDrone>();
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->m_Bullet.bullet_prefab.prefab_path, kPlain);
    EXPECT_EQ(s2->m_Bullet.spawn_offset, glm::vec2(0.0f, 0.75f));
    EXPECT_FLOAT_EQ(s2->m_Bullet.speed, 3.5f);
    EXPECT_FLOAT_EQ(s2->m_Bullet.life_time, 1.5f);
    EXPECT_FLOAT_EQ(s2->m_AlertTimer.time, 3.25f);
    EXPECT_FLOAT_EQ(s2->m_FireRateTimer.time, 0.2f);
    EXPECT_EQ(s2->m_WayPointData.rel_points, sRel);
    EXPECT_EQ(s2->m_WayPointData.points, sPoints);
    EXPECT_EQ(s2->m_WayPointData.spawn_pos, glm::vec2(-3.0f, 4.0f));
    EXPECT_FLOAT_EQ(s2->m_WayPointData.max_speed, 0.5f);
    EXPECT_FLOAT_EQ(s2->m_WayPointData.max_force, 0.2f);
    EXPECT_FLOAT_EQ(s2->m_WayPointData.arrive_radius, 0.8f);
    EXPECT_FLOAT_EQ(s2->m_AttackRange, 6.0f);
    EXPECT_EQ(s2->m_LookDirection, glm::vec2(-1.0f, 0.0f));
}

// The test level (both drones, one player in their sights) runs 1,000 steps,
// then 1,000 more without any player; the drones fire meanwhile. With
// distance throttling on, as in the game.
TEST(DronesLevel, RunsWithOnePlayerAndWithNone) {
    test::HeadlessGame game;
    Area& area = game.loadArea(kArea);
    Entity* g = area.findEntity("Gatling");
    Entity* s = area.findEntity("Spawner");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(g->get<GatlingDrone>(), nullptr);
    ASSERT_NE(s->get<SpawnerDrone>(), nullptr);
    Entity* one = area.findEntity("Player One");
    ASSERT_NE(one, nullptr);

    std::size_t mostBullets = 0;
    for (int i = 0; i < 1000; ++i) {
        game.step();
        mostBullets = std::max(mostBullets, countBullets(area));
    }
    EXPECT_GT(mostBullets, 0u);
    EXPECT_NE(area.findEntity("Gatling"), nullptr);
    EXPECT_NE(area.findEntity("Spawner"), nullptr);

    one->deleteSelf();
    game.step(1000);
    EXPECT_NE(area.findEntity("Gatling"), nullptr);
    EXPECT_NE(area.findEntity("Spawner"), nullptr);
    EXPECT_EQ(g->get<GatlingDrone>()->actions.activeListIndex(), kMovement);
    EXPECT_EQ(s->get<SpawnerDrone>()->actions.activeListIndex(), kMovement);

    // Both die in the level: the spawner at once, the gatling after its
    // death time.
    for (Entity* e : {g, s}) {
        CombatComponent* combat = e->getComponent<CombatComponent>();
        combat->health = combat->targetHealth = combat->min_health;
    }
    game.step(3);
    EXPECT_EQ(area.findEntity("Spawner"), nullptr);
    EXPECT_NE(area.findEntity("Gatling"), nullptr);
    game.step(400);
    EXPECT_EQ(area.findEntity("Gatling"), nullptr);
    EXPECT_EQ(area.findEntity("Eye"), nullptr);
}

}  // namespace
