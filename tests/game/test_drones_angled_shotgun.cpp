#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ai/ks_angled_drone.h"
#include "game/ai/ks_shotgun_drone.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_bullet_spawning.h"
#include "support/oska_gui_frames.h"
#include "support/oska_headless_game.h"

using namespace oska;
using game::AngledBullet;
using game::AngledDrone;
using game::BulletMovement;
using game::ShotgunDrone;

namespace {

constexpr const char* kAngledArea = "tests/data/areas/drones_angled.area.json";
constexpr const char* kShotgunArea = "tests/data/areas/drones_shotgun.area.json";
constexpr const char* kPlain = "tests/data/prefabs/bullet_plain.prefab.json";
constexpr float kStep = 0.016f;
constexpr float kPi = 3.14159265f;

std::vector<Entity*> entitiesWithMovement(const Area& area) {
    std::vector<Entity*> found;
    for (Entity* e = area.activeEntities.head(); e; e = e->next())
        if (!e->isDeleted() && e->get<BulletMovement>()) found.push_back(e);
    return found;
}
std::size_t bulletCount(const Area& area) { return entitiesWithMovement(area).size(); }

template <typename T>
T* behaviourOf(const Area& area, const char* name) {
    Entity* e = area.findEntity(name);
    return e ? e->get<T>() : nullptr;
}

// The angled bullets turn into the game's basic enemy bullet; the tests give
// it the plain test bullet's content without a file at that path.
void provideReplacementPrefab(Engine& engine) {
    Prefab* prefab = engine.assets().findPrefab(AngledBullet::kReplacementPrefab);
    // Whatever the game's own file gave it is replaced.
    *prefab = Prefab();
    Prefab::readJson(*prefab, engine.assets().loadJson(kPlain));
    prefab->path = AngledBullet::kReplacementPrefab;
    prefab->flags = static_cast<std::uint8_t>(prefab->flags | ENTITY_ACTIVE);
}

Entity* placeEntity(Area& area, const char* name, glm::vec2 at) {
    Entity* e = area.createEntity(name);
    e->transform().setPosition({at, 0.0f});
    return e;
}

// Steps one at a time and returns the steps (1-based) on which bullets
// appeared, with how many appeared on each.
struct Shots {
    std::vector<int> steps;
    std::vector<std::size_t> sizes;
};
Shots recordShots(test::HeadlessGame& game, int steps) {
    Shots shots;
    std::size_t before = bulletCount(*game.area());
    for (int i = 1; i <= steps; ++i) {
        game.step();
        const std::size_t now = bulletCount(*game.area());
        if (now > before) {
            shots.steps.push_back(i);
            shots.sizes.push_back(now - before);
        }
        before = now;
    }
    return shots;
}

void expectAboutThreeSecondsApart(const Shots& shots) {
    for (std::size_t i = 1; i < shots.steps.size(); ++i) {
        const float gap = static_cast<float>(shots.steps[i] - shots.steps[i - 1]) * kStep;
        EXPECT_NEAR(gap, 3.0f, 0.1f) << "between shots " << i - 1 << " and " << i;
    }
}

// Every behaviour updates on every step with the step's time, wherever it is.
struct Game : test::HeadlessGame {
    Game() { engine().getSystem<BehaviorSystem>()->distanceThrottling = false; }
};

float angleOf(glm::vec2 v) {
    float degrees = std::atan2(v.y, v.x) * 180.0f / kPi;
    if (degrees < -0.01f) degrees += 360.0f;
    return degrees;
}

// A drone of kind D made in code (as the editor adds one): it stays where it
// is and fires the plain test bullet.
template <typename D>
D* addStandingDrone(Area& area, glm::vec2 at) {
    Entity* e = placeEntity(area, "Drone", at);
    D* drone = e->add<D>();
    drone->m_WayPoints.rel_points = {{0.0f, 0.0f}};
    drone->m_WayPoints.commit();
    drone->m_Bullet.bullet_prefab.prefab_path = kPlain;
    drone->m_Bullet.life_time = 0.5f;
    drone->m_Bullet.speed = 0.5f;
    return drone;
}

template <typename D>
struct DroneKind : ::testing::Test {};
using BothDrones = ::testing::Types<AngledDrone, ShotgunDrone>;
TYPED_TEST_SUITE(DroneKind, BothDrones);

}  // namespace

// ---- angled drone -------------------------------------------------------------------------

// A player steadily within range: one shot on the first update, then one
// every rest period (3 s plus the update that switches back). The eye looks
// at the player.
TEST(AngledDrone, ShootsAboutOncePerThreeSeconds) {
    Game game;
    Area& area = game.loadArea(kAngledArea);
    AngledDrone* drone = behaviourOf<AngledDrone>(area, "Drone");
    ASSERT_NE(drone, nullptr);

    const Shots shots = recordShots(game, 1000);
    ASSERT_EQ(shots.steps.size(), 6u);
    EXPECT_LE(shots.steps.front(), 2);
    for (std::size_t size : shots.sizes) EXPECT_EQ(size, 1u);
    expectAboutThreeSecondsApart(shots);

    // The player is to the drone's left.
    const glm::vec3 eye = drone->owner()->findChildByIndex(0)->transform().localPosition();
    EXPECT_NEAR(eye.x, -0.2f, 1e-5f);
    EXPECT_NEAR(eye.y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(eye.z, 1.0f);
}

// The bullet carries an angled bullet with the drone's numbers, aimed at the
// player; the eye's light turns red and points at the player.
TEST(AngledDrone, ItsBulletCarriesTheTurnAndItsEyeLightAims) {
    Game game;
    Area& area = game.createArea();
    placeEntity(area, "Player One", {0.0f, 2.5f});
    AngledDrone* drone = addStandingDrone<AngledDrone>(area, {0.0f, 0.0f});
    drone->m_Degrees = 12.0f;
    drone->m_DistanceFromPlayer = 1.5f;
    Entity* eye = drone->owner()->addChild("Eye");
    LightComponent* light = eye->addComponent<LightComponent>();
    ASSERT_NE(light, nullptr);

    game.step();
    const std::vector<Entity*> bullets = entitiesWithMovement(area);
    ASSERT_EQ(bullets.size(), 1u);
    AngledBullet* angled = bullets[0]->get<AngledBullet>();
    ASSERT_NE(angled, nullptr);
    EXPECT_FLOAT_EQ(angled->m_Degrees, 12.0f);
    EXPECT_FLOAT_EQ(angled->m_DistanceFromPlayer, 1.5f);
    EXPECT_EQ(angled->m_Direction, glm::vec2(0.0f, 2.5f));
    EXPECT_FLOAT_EQ(angled->m_LifeTime, 0.5f);
    EXPECT_FLOAT_EQ(angled->m_Speed, 0.5f);

    EXPECT_NEAR(light->transform.localRotation().z, kPi / 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(light->color.r, 0.863f);
    EXPECT_FLOAT_EQ(light->color.g, 0.127f);
    EXPECT_FLOAT_EQ(light->color.b, 0.127f);
    EXPECT_FLOAT_EQ(light->color.a, 1.0f);
    EXPECT_EQ(drone->actions.activeListIndex(), 1u);  // resting
}

// The bend comes exactly when the squared distance to either player drops
// below m_DistanceFromPlayer squared; a missing player is infinitely far.
TEST(AngledBullet, TurnsOnlyWhenASquaredDistanceDropsBelowTheLimit) {
    struct Case {
        const char* label;
        bool playerOne;
        bool playerTwo;
        glm::vec2 bullet;
        bool turns;
    };
    // Players at (0, 0) (One) and (10, 0) (Two) when present; limit 2.0.
    const Case cases[] = {
        {"on the circle", true, true, {2.0f, 0.0f}, false},
        {"just inside", true, true, {1.999f, 0.0f}, true},
        {"near Player Two", true, true, {10.0f, 1.9f}, true},
        {"only Player One, far", true, false, {5.0f, 0.0f}, false},
        {"only Player One, near", true, false, {0.0f, -1.0f}, true},
        {"only Player Two, near", false, true, {11.0f, 0.0f}, true},
        {"no players", false, false, {0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Game game;
        provideReplacementPrefab(game.engine());
        Area& area = game.createArea();
        if (c.playerOne) placeEntity(area, "Player One", {0.0f, 0.0f});
        if (c.playerTwo) placeEntity(area, "Player Two", {10.0f, 0.0f});
        Entity* bullet = game::spawnBullet(area, kPlain, c.bullet, {-1.0f, 0.0f}, 5.0f, 2.0f, nullptr);
        ASSERT_NE(bullet, nullptr);
        AngledBullet* angled = bullet->add<AngledBullet>(30.0f, 2.0f, glm::vec2(-1.0f, 0.0f), 5.0f, 2.0f);

        angled->onUpdate(kStep);
        EXPECT_EQ(bullet->isDeleted(), c.turns);
        EXPECT_EQ(bulletCount(area), 1u);
        EXPECT_EQ(angled->m_ReplacementPrefab, AngledBullet::kReplacementPrefab);
    }
}

// The new bullet flies along the old direction turned by m_Degrees with
// (dx cos a - dy sin a, dy cos a + dx sin a), starts where the old one was at
// z -60 and has a combat component.
TEST(AngledBullet, TheReplacementFliesAlongTheTurnedDirection) {
    const float degreesCases[] = {30.0f, 90.0f, -45.0f, 0.0f, 180.0f};
    const glm::vec2 direction(-2.0f, 1.0f);
    for (float degrees : degreesCases) {
        SCOPED_TRACE(degrees);
        Game game;
        provideReplacementPrefab(game.engine());
        Area& area = game.createArea();
        placeEntity(area, "Player One", {0.0f, 0.0f});
        Entity* bullet = game::spawnBullet(area, kPlain, {1.0f, 0.5f}, direction, 5.0f, 2.0f, nullptr);
        ASSERT_NE(bullet, nullptr);
        AngledBullet* angled = bullet->add<AngledBullet>(degrees, 2.0f, direction, 4.0f, 3.0f);
        angled->onUpdate(kStep);
        ASSERT_TRUE(bullet->isDeleted());

        const std::vector<Entity*> bullets = entitiesWithMovement(area);
        ASSERT_EQ(bullets.size(), 1u);
        Entity* replacement = bullets[0];
        EXPECT_EQ(replacement->get<AngledBullet>(), nullptr);  // it turns only once
        ASSERT_NE(replacement->getComponent<CombatComponent>(), nullptr);
        const glm::vec3 at = replacement->transform().localPosition();
        EXPECT_FLOAT_EQ(at.x, 1.0f);
        EXPECT_FLOAT_EQ(at.y, 0.5f);
        EXPECT_FLOAT_EQ(at.z, -60.0f);

        const float a = degrees * 0.017453292f;
        const glm::vec2 turned(direction.x * std::cos(a) - direction.y * std::sin(a),
                               direction.y * std::cos(a) + direction.x * std::sin(a));
        const glm::vec2 flies = replacement->get<BulletMovement>()->direction();
        const glm::vec2 expected = glm::normalize(turned);
        EXPECT_NEAR(flies.x, expected.x, 1e-5f);
        EXPECT_NEAR(flies.y, expected.y, 1e-5f);
        EXPECT_FLOAT_EQ(replacement->get<BulletMovement>()->speed(), 3.0f);
    }
}

// Without the replacement's prefab no bullet can be made: the bullet flies on
// unturned and runs its life out.
TEST(AngledBullet, WithoutAReplacementTheBulletFliesOn) {
    Game game;
    // The replacement as the asset manager holds a path without a file.
    *game.engine().assets().findPrefab(AngledBullet::kReplacementPrefab) = Prefab();
    Area& area = game.createArea();
    placeEntity(area, "Player One", {0.0f, 0.0f});
    Entity* bullet = game::spawnBullet(area, kPlain, {1.0f, 0.0f}, {-1.0f, 0.0f}, 0.5f, 1.0f, nullptr);
    ASSERT_NE(bullet, nullptr);
    AngledBullet* angled = bullet->add<AngledBullet>(30.0f, 2.0f, glm::vec2(-1.0f, 0.0f), 0.5f, 1.0f);
    angled->onUpdate(kStep);
    EXPECT_FALSE(bullet->isDeleted());
    EXPECT_EQ(bulletCount(area), 1u);

    for (int i = 0; i < 200 && bulletCount(area) > 0; ++i) game.step();
    EXPECT_EQ(bulletCount(area), 0u);
}

// Constructor values (a drone added in the editor) against the values a drone
// read from data without the keys gets.
TEST(AngledDrone, ConstructorValuesAndDataDefaults) {
    Game game;
    Area& area = game.createArea();
    AngledDrone* drone = placeEntity(area, "Drone", {0.0f, 0.0f})->add<AngledDrone>();
    EXPECT_FLOAT_EQ(drone->m_AlertRange, 2.0f);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 3.0f);
    EXPECT_FLOAT_EQ(drone->m_Degrees, 30.0f);
    EXPECT_FLOAT_EQ(drone->m_DistanceFromPlayer, 2.0f);
    EXPECT_FLOAT_EQ(drone->m_RestTimer.time, 3.0f);
    EXPECT_EQ(drone->m_RestTimer.flags, 3);
    EXPECT_TRUE(drone->m_FirstAlert);
    EXPECT_EQ(drone->actions.listCount(), 2u);
    EXPECT_TRUE(drone->actions.hasList("Movement"));
    EXPECT_TRUE(drone->actions.hasList("Timer"));
    EXPECT_EQ(drone->flags(), oska::FRAME_HOOKS);
    EXPECT_NE(drone->owner()->getComponent<AudioComponent>(), nullptr);

    JsonValue empty;
    JsonValue::parse(empty, "{}");
    drone->deserialize(empty);
    EXPECT_FLOAT_EQ(drone->m_AlertRange, 3.0f);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 3.0f);
    EXPECT_FLOAT_EQ(drone->m_Degrees, 30.0f);
    EXPECT_FLOAT_EQ(drone->m_DistanceFromPlayer, 2.0f);

    JsonValue some;
    JsonValue::parse(some, R"({"m_Degrees": 45, "m_DistanceFromPlayer": 1.25, "m_AlertRange": 1})");
    drone->deserialize(some);
    EXPECT_FLOAT_EQ(drone->m_AlertRange, 1.0f);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 3.0f);
    EXPECT_FLOAT_EQ(drone->m_Degrees, 45.0f);
    EXPECT_FLOAT_EQ(drone->m_DistanceFromPlayer, 1.25f);
}

// ---- shotgun drone ------------------------------------------------------------------------

// Three bullets per volley, straight at the player and turned by plus and
// minus m_DegreesFromPlayer; the player is straight above the drone (90°).
TEST(ShotgunDrone, VolleyDirections) {
    struct Case {
        float spread;
        std::vector<float> angles;  // sorted, degrees in [0, 360)
    };
    const Case cases[] = {
        {40.0f, {50.0f, 90.0f, 130.0f}},
        {0.0f, {90.0f, 90.0f, 90.0f}},
        {180.0f, {90.0f, 270.0f, 270.0f}},
        {-30.0f, {60.0f, 90.0f, 120.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spread);
        Game game;
        Area& area = game.loadArea(kShotgunArea);
        ShotgunDrone* drone = behaviourOf<ShotgunDrone>(area, "Drone");
        ASSERT_NE(drone, nullptr);
        drone->m_DegreesFromPlayer = c.spread;

        game.step();
        const std::vector<Entity*> bullets = entitiesWithMovement(area);
        ASSERT_EQ(bullets.size(), 3u);
        std::vector<float> angles;
        for (Entity* b : bullets) {
            angles.push_back(angleOf(b->get<BulletMovement>()->direction()));
            EXPECT_FLOAT_EQ(b->get<BulletMovement>()->speed(), 0.5f);
        }
        std::sort(angles.begin(), angles.end());
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(angles[i], c.angles[i], 0.01f) << i;
        EXPECT_EQ(drone->m_Bullet.direction, glm::vec2(0.0f, 2.5f));
    }
}

// A player steadily within range: a volley on the first update, then one
// every shot-timer period. The eye looks at the player.
TEST(ShotgunDrone, OneVolleyEveryThreeSeconds) {
    Game game;
    Area& area = game.loadArea(kShotgunArea);
    ShotgunDrone* drone = behaviourOf<ShotgunDrone>(area, "Drone");
    ASSERT_NE(drone, nullptr);

    const Shots shots = recordShots(game, 1000);
    ASSERT_EQ(shots.steps.size(), 6u);
    EXPECT_LE(shots.steps.front(), 2);
    for (std::size_t size : shots.sizes) EXPECT_EQ(size, 3u);
    expectAboutThreeSecondsApart(shots);
    // Never more than one shot timer waits in the list.
    EXPECT_LE(drone->actions.grabList("Movement").size(), 4u);

    const glm::vec3 eye = drone->owner()->findChildByIndex(0)->transform().localPosition();
    EXPECT_NEAR(eye.x, 0.0f, 1e-5f);
    EXPECT_NEAR(eye.y, 0.2f, 1e-5f);
}

// A drone that is a child of another entity: the centre bullet leaves from
// its local position, the side bullets from its world position.
TEST(ShotgunDrone, CentreBulletFromTheLocalSideBulletsFromTheWorldPosition) {
    Game game;
    Area& area = game.createArea();
    placeEntity(area, "Player One", {0.0f, 2.5f});
    Entity* carrier = placeEntity(area, "Carrier", {10.0f, 0.0f});
    Entity* self = carrier->addChild("Drone");
    ShotgunDrone* drone = self->add<ShotgunDrone>();
    drone->m_Bullet.bullet_prefab.prefab_path = kPlain;
    drone->m_Bullet.speed = 0.5f;
    drone->m_WayPoints.points = {{10.0f, 0.0f}};  // where it is: it stays

    game.step();
    std::vector<Entity*> bullets = entitiesWithMovement(area);
    ASSERT_EQ(bullets.size(), 3u);
    std::sort(bullets.begin(), bullets.end(),
              [](Entity* a, Entity* b) { return a->transform().localPosition().x < b->transform().localPosition().x; });
    EXPECT_NEAR(bullets[0]->transform().localPosition().x, 0.0f, 0.05f);
    EXPECT_NEAR(angleOf(bullets[0]->get<BulletMovement>()->direction()), 90.0f, 0.01f);
    EXPECT_NEAR(bullets[1]->transform().localPosition().x, 10.0f, 0.05f);
    EXPECT_NEAR(bullets[2]->transform().localPosition().x, 10.0f, 0.05f);
}

TEST(ShotgunDrone, ConstructorValuesAndDataDefaults) {
    Game game;
    Area& area = game.createArea();
    ShotgunDrone* drone = placeEntity(area, "Drone", {0.0f, 0.0f})->add<ShotgunDrone>();
    EXPECT_FLOAT_EQ(drone->m_AlertRange, 2.0f);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 3.0f);
    EXPECT_FLOAT_EQ(drone->m_DegreesFromPlayer, 40.0f);
    EXPECT_FLOAT_EQ(drone->m_ShotTimer.time, 3.0f);
    EXPECT_EQ(drone->m_ShotTimer.flags, 1);
    EXPECT_TRUE(drone->m_FirstAlert);
    EXPECT_EQ(drone->actions.listCount(), 1u);
    EXPECT_EQ(drone->actions.grabList("Movement").size(), 3u);
    EXPECT_EQ(drone->flags(), oska::FRAME_HOOKS);
    EXPECT_NE(drone->owner()->getComponent<AudioComponent>(), nullptr);

    JsonValue empty;
    JsonValue::parse(empty, "{}");
    drone->deserialize(empty);
    EXPECT_FLOAT_EQ(drone->m_AlertRange, 3.0f);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 3.0f);
    EXPECT_FLOAT_EQ(drone->m_DegreesFromPlayer, 40.0f);
    EXPECT_FLOAT_EQ(drone->m_ShotTimer.time, 3.0f);  // no "Timer": unchanged

    JsonValue timer;
    JsonValue::parse(timer, R"({"Timer": {}, "m_DegreesFromPlayer": 15})");
    drone->deserialize(timer);
    EXPECT_FLOAT_EQ(drone->m_ShotTimer.time, 1.0f);  // the record's own default
    EXPECT_FLOAT_EQ(drone->m_DegreesFromPlayer, 15.0f);
}

// ---- both drones --------------------------------------------------------------------------

// Alert range 2, attack range 3: a player at 2.5 draws fire until a player
// first comes within 2.0; from then on only players within 2.0 do.
TYPED_TEST(DroneKind, TheFirstAlertNarrowsTheAttackRangeForGood) {
    Game game;
    Area& area = game.createArea();
    Entity* player = placeEntity(area, "Player One", {2.5f, 0.0f});
    TypeParam* drone = addStandingDrone<TypeParam>(area, {0.0f, 0.0f});

    Shots shots = recordShots(game, 2);
    EXPECT_EQ(shots.steps.size(), 1u);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 3.0f);
    EXPECT_TRUE(drone->m_FirstAlert);

    player->transform().setPosition({1.5f, 0.0f, 0.0f});
    game.step();
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 2.0f);
    EXPECT_FALSE(drone->m_FirstAlert);

    // Back at 2.5 for longer than two rest periods: nothing.
    player->transform().setPosition({2.5f, 0.0f, 0.0f});
    shots = recordShots(game, 450);
    EXPECT_TRUE(shots.steps.empty());
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 2.0f);

    // Within 2.0 again: fire resumes (the shotgun's pending shot timer first
    // runs out the time it had left).
    player->transform().setPosition({1.5f, 0.0f, 0.0f});
    shots = recordShots(game, 200);
    EXPECT_FALSE(shots.steps.empty());
}

// Updated with dt 0 the drone neither acts nor dies (the first-alert check
// still runs); the first real update kills it.
TYPED_TEST(DroneKind, APausedDroneNeitherActsNorDies) {
    Game game;
    Area& area = game.createArea();
    placeEntity(area, "Player One", {1.5f, 0.0f});
    TypeParam* drone = addStandingDrone<TypeParam>(area, {0.0f, 0.0f});
    CombatComponent* combat = drone->owner()->template addComponent<CombatComponent>();
    combat->health = combat->targetHealth = combat->min_health;
    ASSERT_TRUE(combat->isDead());

    for (int i = 0; i < 100; ++i) drone->onUpdate(0.0f);
    EXPECT_FALSE(drone->owner()->isDeleted());
    EXPECT_EQ(bulletCount(area), 0u);
    EXPECT_EQ(drone->actions.activeListIndex(), 0u);
    EXPECT_FALSE(drone->actions.hasData(game::AIKeyDetectedPlayer));
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 2.0f);

    drone->onUpdate(kStep);
    EXPECT_TRUE(drone->owner()->isDeleted());
}

// At its minimum health the drone explodes, shakes the screen and is removed
// in the same update; its bullet already in flight stays.
TYPED_TEST(DroneKind, DiesAtItsMinimumHealth) {
    Game game;
    Area& area = game.createArea();
    placeEntity(area, "Player One", {2.5f, 0.0f});
    TypeParam* drone = addStandingDrone<TypeParam>(area, {0.0f, 0.0f});
    drone->m_Bullet.life_time = 5.0f;
    Entity* self = drone->owner();
    self->addChild("Eye");
    self->template addComponent<CombatComponent>();
    game.step();
    const std::size_t inFlight = bulletCount(area);
    ASSERT_GT(inFlight, 0u);

    auto* camera = game.engine().getSystem<CameraMovementSystem>();
    camera->clearShakes();
    // Looked up again: the bullets' own combat components may have moved it.
    CombatComponent* combat = self->template getComponent<CombatComponent>();
    combat->min_health = 10.0f;
    combat->health = combat->targetHealth = 10.0f;
    game.step();
    EXPECT_EQ(camera->shakes.size(), 1u);
    game.step();
    EXPECT_EQ(area.findEntity("Drone"), nullptr);
    EXPECT_EQ(area.findEntity("Eye"), nullptr);
    EXPECT_EQ(bulletCount(area), inFlight);
    game.step(10);
}

// ---- save and load, long runs -------------------------------------------------------------

// Every stored field of both drones comes back from an area file unchanged.
TEST(DronesAngledShotgun, SurviveSaveAndLoad) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("oska_drones_angled_shotgun_" + std::to_string(::getpid()) + ".area.json");
    {
        Game game;
        Area& area = game.createArea();
        Entity* a = placeEntity(area, "Angled", {4.0f, 5.0f});
        AngledDrone* angled = a->add<AngledDrone>();
        angled->m_Bullet.bullet_prefab.prefab_path = kPlain;
        angled->m_Bullet.speed = 2.5f;
        angled->m_Bullet.life_time = 1.75f;
        angled->m_Bullet.spawn_offset = {0.25f, -0.5f};
        angled->m_WayPoints.rel_points = {{-2.0f, 0.5f}, {1.0f, 1.0f}, {3.0f, -1.0f}};
        angled->m_WayPoints.max_speed = 1.5f;
        angled->m_WayPoints.max_force = 0.25f;
        angled->m_WayPoints.arrive_radius = 0.75f;
        angled->m_WayPoints.commit();
        angled->m_AlertRange = 1.25f;
        angled->m_AttackRange = 4.5f;
        angled->m_Degrees = -20.0f;
        angled->m_DistanceFromPlayer = 3.5f;

        Entity* s = placeEntity(area, "Shotgun", {-3.0f, 2.0f});
        ShotgunDrone* shotgun = s->add<ShotgunDrone>();
        shotgun->m_Bullet.bullet_prefab.prefab_path = "tests/data/prefabs/bullet_armed.prefab.json";
        shotgun->m_Bullet.speed = 6.0f;
        shotgun->m_Bullet.life_time = 0.3f;
        shotgun->m_Bullet.spawn_offset = {-0.1f, 0.2f};
        shotgun->m_WayPoints.rel_points = {{0.0f, 2.0f}};
        shotgun->m_WayPoints.max_speed = 0.5f;
        shotgun->m_WayPoints.max_force = 0.0f;
        shotgun->m_WayPoints.arrive_radius = 0.0f;
        shotgun->m_WayPoints.commit();
        shotgun->m_ShotTimer.time = 2.25f;
        shotgun->m_AlertRange = 5.0f;
        shotgun->m_AttackRange = 6.0f;
        shotgun->m_DegreesFromPlayer = 25.0f;
        ASSERT_TRUE(area.save(file.string()));
    }

    Game game;
    Area& area = game.loadArea(file.string());
    AngledDrone* angled = behaviourOf<AngledDrone>(area, "Angled");
    ShotgunDrone* shotgun = behaviourOf<ShotgunDrone>(area, "Shotgun");
    ASSERT_NE(angled, nullptr);
    ASSERT_NE(shotgun, nullptr);

    EXPECT_EQ(angled->m_Bullet.bullet_prefab.prefab_path, kPlain);
    EXPECT_FLOAT_EQ(angled->m_Bullet.speed, 2.5f);
    EXPECT_FLOAT_EQ(angled->m_Bullet.life_time, 1.75f);
    EXPECT_EQ(angled->m_Bullet.spawn_offset, glm::vec2(0.25f, -0.5f));
    EXPECT_EQ(angled->m_WayPoints.rel_points, (std::vector<glm::vec2>{{-2.0f, 0.5f}, {1.0f, 1.0f}, {3.0f, -1.0f}}));
    EXPECT_FLOAT_EQ(angled->m_WayPoints.max_speed, 1.5f);
    EXPECT_FLOAT_EQ(angled->m_WayPoints.max_force, 0.25f);
    EXPECT_FLOAT_EQ(angled->m_WayPoints.arrive_radius, 0.75f);
    EXPECT_EQ(angled->m_WayPoints.spawn_pos, glm::vec2(4.0f, 5.0f));
    EXPECT_EQ(angled->m_WayPoints.points, (std::vector<glm::vec2>{{2.0f, 5.5f}, {5.0f, 6.0f}, {7.0f, 4.0f}}));
    EXPECT_FLOAT_EQ(angled->m_AlertRange, 1.25f);
    EXPECT_FLOAT_EQ(angled->m_AttackRange, 4.5f);
    EXPECT_FLOAT_EQ(angled->m_Degrees, -20.0f);
    EXPECT_FLOAT_EQ(angled->m_DistanceFromPlayer, 3.5f);
    EXPECT_TRUE(angled->m_FirstAlert);

    EXPECT_EQ(shotgun->m_Bullet.bullet_prefab.prefab_path, "tests/data/prefabs/bullet_armed.prefab.json");
    EXPECT_FLOAT_EQ(shotgun->m_Bullet.speed, 6.0f);
    EXPECT_FLOAT_EQ(shotgun->m_Bullet.life_time, 0.3f);
    EXPECT_EQ(shotgun->m_Bullet.spawn_offset, glm::vec2(-0.1f, 0.2f));
    EXPECT_EQ(shotgun->m_WayPoints.rel_points, (std::vector<glm::vec2>{{0.0f, 2.0f}}));
    EXPECT_FLOAT_EQ(shotgun->m_WayPoints.max_speed, 0.5f);
    EXPECT_FLOAT_EQ(shotgun->m_WayPoints.max_force, 0.0f);
    EXPECT_FLOAT_EQ(shotgun->m_WayPoints.arrive_radius, 0.0f);
    EXPECT_EQ(shotgun->m_WayPoints.spawn_pos, glm::vec2(-3.0f, 2.0f));
    EXPECT_FLOAT_EQ(shotgun->m_ShotTimer.time, 2.25f);
    EXPECT_EQ(shotgun->m_ShotTimer.flags, 1);
    EXPECT_FLOAT_EQ(shotgun->m_AlertRange, 5.0f);
    EXPECT_FLOAT_EQ(shotgun->m_AttackRange, 6.0f);
    EXPECT_FLOAT_EQ(shotgun->m_DegreesFromPlayer, 25.0f);

    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// A thousand steps with only Player One (its bullets bend near it) and with
// no player at all.
TEST(DronesAngledShotgun, RunAThousandStepsWithOnePlayerOrNone) {
    for (const char* path : {kAngledArea, kShotgunArea}) {
        for (bool withPlayer : {true, false}) {
            SCOPED_TRACE(std::string(path) + (withPlayer ? " with one player" : " without players"));
            Game game;
            provideReplacementPrefab(game.engine());
            Area& area = game.loadArea(path);
            Entity* drone = area.findEntity("Drone");
            ASSERT_NE(drone, nullptr);
            if (AngledDrone* angled = drone->get<AngledDrone>()) {
                angled->m_Bullet.life_time = 3.0f;
                angled->m_Bullet.speed = 2.0f;
            }
            if (!withPlayer) area.findEntity("Player One")->deleteSelf();

            const Shots shots = recordShots(game, 1000);
            EXPECT_EQ(shots.steps.empty(), !withPlayer);
            ASSERT_EQ(area.findEntity("Drone"), drone);
            EXPECT_FALSE(drone->isDeleted());
        }
    }
}

// ---- inspectors ---------------------------------------------------------------------------

namespace {

// The text one frame of the behaviour's editor fields shows, in order.
std::string inspectorText(Behavior& behaviour) {
    test::GuiFrames gui;
    gui.openGui();
    gui.beginFrame();
    ImGui::LogToBuffer(0);
    behaviour.onInspect();
    std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    gui.endFrame();
    gui.closeGui();
    return text;
}

}  // namespace

// Closed tree nodes for the records, then the drone's own numbers with their
// values, in this order. The editor overlays draw without a window.
TEST(DronesAngledShotgun, InspectorsShowTheirFieldsInOrder) {
    Game game;
    Area& area = game.createArea();
    AngledDrone* angled = placeEntity(area, "Angled", {0.0f, 0.0f})->add<AngledDrone>();
    EXPECT_EQ(inspectorText(*angled),
              "> bullet\n> way points\n{ 2.000 } m_AlertRange\n{ 3.000 } m_AttackRange\n{ 30.000 } m_Degrees\n"
              "{ 2.000 } m_DistanceFromPlayer");
    ShotgunDrone* shotgun = placeEntity(area, "Shotgun", {0.0f, 0.0f})->add<ShotgunDrone>();
    EXPECT_EQ(inspectorText(*shotgun),
              "> bullet\n> way points\n{ 3.000 } Timer\n{ 2.000 } m_AlertRange\n{ 3.000 } m_AttackRange\n"
              "{ 40.000 } m_DegreesFromPlayer");

    Entity* bullet = game::spawnBullet(area, kPlain, {0.0f, 0.0f}, {1.0f, 0.0f}, 1.0f, 1.0f, nullptr);
    ASSERT_NE(bullet, nullptr);
    AngledBullet* angledBullet = bullet->add<AngledBullet>(30.0f, 2.0f, glm::vec2(1.0f, 0.0f), 1.0f, 1.0f);
    EXPECT_EQ(inspectorText(*angledBullet), "> bullet");

    angled->onDebugDraw();
    shotgun->onDebugDraw();
}
