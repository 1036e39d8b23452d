#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/data_structures/oska_json.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ai/ks_boss_drone.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/behaviors/ks_beam.h"
#include "game/behaviors/ks_bullets.h"
#include "support/oska_gui_frames.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"
#include "support/oska_world_fixture.h"

using namespace oska;
using game::BeamWeapon;
using game::BossDrone;
using game::BulletMovement;
using game::TimedDestruction;

namespace {

constexpr const char* kArea = "tests/data/areas/drones_boss.area.json";
// A boss without eye, beams, players or a full route.
constexpr const char* kBareArea = "tests/data/areas/drones_boss_bare.area.json";
constexpr const char* kDebris = "tests/data/prefabs/boss_debris.prefab.json";
constexpr const char* kPlainBullet = "tests/data/prefabs/bullet_plain.prefab.json";
constexpr float kStep = 0.016f;
constexpr float kPi = 3.14159265f;

using Route = std::vector<glm::vec2>;
const Route kPhaseOneRoute = {{-8, 0}, {2, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
const Route kPhaseTwoRoute = {{0, 0}, {-20, 0}, {-12, -5}, {-11, -9}, {-4.5f, -9.5f}, {-4, -5.5f}};

bool near(glm::vec2 a, glm::vec2 b, float tolerance = 1e-5f) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

struct BossDroneTest : ::testing::Test {
    BossDroneTest() { restart(); }

    // A fresh engine: areas are cached by path, so a case that loads the
    // same area again needs one.
    void restart() {
        area = nullptr;
        boss = nullptr;
        drone = nullptr;
        m_game.reset();
        m_game = std::make_unique<test::HeadlessGame>();
        // Every behaviour runs every step, wherever it is.
        game().engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        camera().clearShakes();
        particles().worldEffects.clear();
    }
    test::HeadlessGame& game() { return *m_game; }

    CameraMovementSystem& camera() { return *game().engine().getSystem<CameraMovementSystem>(); }
    ParticleRendererSystem& particles() { return *game().engine().getSystem<ParticleRendererSystem>(); }

    // Loads the area and finds the boss (named "Boss" unless told).
    void load(const char* path, const char* bossName = "Boss") {
        area = &game().loadArea(path);
        boss = area->findEntity(bossName);
        ASSERT_NE(boss, nullptr);
        drone = boss->get<BossDrone>();
        ASSERT_NE(drone, nullptr);
    }
    // An empty area with a boss made in code (constructor values) at the
    // origin, and Player One far away.
    void createInCode() {
        area = &game().createArea();
        boss = area->createEntity("Boss");
        drone = boss->add<BossDrone>();
        drone->bullet().bullet_prefab.prefab_path = kPlainBullet;
        drone->bullet().life_time = 30.0f;
        Entity* one = area->createEntity("Player One");
        one->transform().setPosition({100.0f, 0.0f, 0.0f});
    }
    void setHealth(float h) {
        CombatComponent* combat = boss->getComponent<CombatComponent>();
        combat->health = h;
        combat->targetHealth = h;
    }
    // Makes the debris prefab exist in the asset manager under the boss's
    // path, read from the test prefab.
    void provideDebris() {
        Assets& assets = game().engine().assets();
        Prefab* prefab = assets.findPrefab(BossDrone::kDebrisPrefab);
        // Whatever the game's own file gave it is replaced.
        *prefab = Prefab();
        Prefab::readJson(*prefab, test::parseJson(test::readTextFile(kDebris)));
        prefab->path = BossDrone::kDebrisPrefab;
        prefab->flags = static_cast<std::uint8_t>(prefab->flags | ENTITY_ACTIVE);
    }
    // The debris prefab as the asset manager holds a path without a file:
    // empty and inactive.
    void removeDebris() { *game().engine().assets().findPrefab(BossDrone::kDebrisPrefab) = Prefab(); }
    std::vector<Entity*> bullets() const {
        std::vector<Entity*> out;
        for (Entity* e = area->activeEntities.head(); e; e = e->next())
            if (!e->isDeleted() && e->get<BulletMovement>()) out.push_back(e);
        return out;
    }
    BeamWeapon* beam(const char* name) const {
        Entity* child = boss->findChild(name);
        return child ? child->get<BeamWeapon>() : nullptr;
    }

    std::unique_ptr<test::HeadlessGame> m_game;
    Area* area = nullptr;
    Entity* boss = nullptr;
    BossDrone* drone = nullptr;
};

}  // namespace

// Health decides the phase on every update, paused or not. The route set-ups
// are based where the boss is at that moment.
TEST_F(BossDroneTest, HealthPhases) {
    struct Case {
        float health;
        bool phaseTwo;
        bool spins;
    };
    const Case cases[] = {
        {100.0f, false, false}, {67.0f, false, false}, {66.9f, true, false}, {34.0f, true, false}, {33.9f, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        restart();
        load(kArea);
        boss->transform().setPosition({5.0f, 1.0f, 0.0f});
        for (const char* name : {"bm1", "bm2"}) boss->findChild(name)->getComponent<LightComponent>()->light_on = false;
        setHealth(c.health);
        drone->onUpdate(0.0f);

        game::PatrolWayPointsData& route = drone->wayPoints();
        const Route& expected = c.phaseTwo ? kPhaseTwoRoute : kPhaseOneRoute;
        ASSERT_EQ(route.rel_points.size(), 6u);
        ASSERT_EQ(route.points.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_TRUE(near(route.rel_points[i], expected[i])) << i;
            EXPECT_TRUE(near(route.points[i], expected[i] + glm::vec2(5.0f, 1.0f))) << i;
        }
        EXPECT_EQ(route.spawn_pos, glm::vec2(5.0f, 1.0f));
        EXPECT_FLOAT_EQ(route.max_speed, 3.0f);
        EXPECT_FLOAT_EQ(route.max_force, 50000.0f);
        EXPECT_FLOAT_EQ(route.arrive_radius, c.phaseTwo ? 0.6f : 0.3f);

        // The beams fire sideways for a pulse and light up in phase two.
        BeamWeapon* right = beam("bm1");
        BeamWeapon* left = beam("bm2");
        EXPECT_FLOAT_EQ(right->fireTime(), c.phaseTwo ? 0.05f : 0.0f);
        EXPECT_FLOAT_EQ(left->fireTime(), c.phaseTwo ? 0.05f : 0.0f);
        EXPECT_EQ(boss->findChild("bm1")->getComponent<LightComponent>()->light_on, c.phaseTwo);
        EXPECT_EQ(boss->findChild("bm2")->getComponent<LightComponent>()->light_on, c.phaseTwo);
        if (c.phaseTwo) {
            EXPECT_TRUE(near(right->direction(), {0.0f, -1.0f}));
            EXPECT_TRUE(near(left->direction(), {0.0f, 1.0f}));
        }
        EXPECT_FLOAT_EQ(boss->getComponent<RigidBodyComponent>()->angularVelocity, c.spins ? 0.7f : 0.0f);
    }
}

// Each route set-up happens once: after phase two, healing back neither
// brings the first route back nor undoes the second phase's settings.
TEST_F(BossDroneTest, HealingDoesNotRestoreTheFirstRoute) {
    load(kArea);
    drone->onUpdate(0.0f);
    EXPECT_TRUE(near(drone->wayPoints().rel_points[0], kPhaseOneRoute[0]));
    boss->transform().setPosition({5.0f, 1.0f, 0.0f});
    setHealth(50.0f);
    drone->onUpdate(0.0f);
    setHealth(100.0f);
    boss->transform().setPosition({-3.0f, 0.0f, 0.0f});
    drone->onUpdate(0.0f);
    game::PatrolWayPointsData& route = drone->wayPoints();
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(near(route.rel_points[i], kPhaseTwoRoute[i])) << i;
    EXPECT_EQ(route.spawn_pos, glm::vec2(5.0f, 1.0f));
    EXPECT_FLOAT_EQ(route.arrive_radius, 0.6f);
    EXPECT_FLOAT_EQ(route.max_speed, 3.0f);
}

// The beams follow the boss's rotation: to its right and left.
TEST_F(BossDroneTest, BeamsFireAcrossTheBossRotation) {
    load(kArea);
    boss->transform().setRotationRadf(0.5f);
    setHealth(50.0f);
    drone->onUpdate(0.0f);
    EXPECT_TRUE(near(beam("bm1")->direction(), {std::cos(0.5f - kPi / 2), std::sin(0.5f - kPi / 2)}));
    EXPECT_TRUE(near(beam("bm2")->direction(), {std::cos(0.5f + kPi / 2), std::sin(0.5f + kPi / 2)}));
}

// Six bullets from the boss's position plus the spawn offset: straight
// ahead, +-m_Degrees, straight back and +-m_Degrees around it. The eye looks
// at the nearer player.
TEST_F(BossDroneTest, SpreadDirectionsAndAim) {
    for (float degrees : {30.0f, 45.0f}) {
        SCOPED_TRACE(degrees);
        restart();
        load(kArea);
        EXPECT_FLOAT_EQ(drone->degrees(), 30.0f);
        drone->setDegrees(degrees);
        drone->bullet().spawn_offset = {0.5f, -0.25f};
        game().step();

        const std::vector<Entity*> shots = bullets();
        ASSERT_EQ(shots.size(), 6u);
        const float t = degrees * kPi / 180.0f;
        const float c = std::cos(t), s = std::sin(t);
        const std::vector<glm::vec2> expected = {{1, 0}, {c, s}, {c, -s}, {-1, 0}, {-c, -s}, {-c, s}};
        std::vector<bool> used(shots.size(), false);
        for (const glm::vec2& direction : expected) {
            bool found = false;
            for (std::size_t i = 0; i < shots.size() && !found; ++i) {
                if (used[i] || !near(shots[i]->get<BulletMovement>()->direction(), direction)) continue;
                used[i] = found = true;
                EXPECT_TRUE(near(glm::vec2(shots[i]->transform().worldPosition()), {0.5f, -0.25f}, 0.1f));
            }
            EXPECT_TRUE(found) << direction.x << ", " << direction.y;
        }

        // Player One (distance 4) is nearer than Player Two (about 4.5).
        Entity* one = area->findEntity("Player One");
        ASSERT_TRUE(drone->actions.hasData(game::AIKeyDetectedPlayer));
        EXPECT_EQ(game::detectedPlayer(drone->actions, *area), one);
        Entity* eye = boss->findChild("Eye");
        EXPECT_TRUE(near(glm::vec2(eye->transform().localPosition()), {0.2f, 0.0f}, 0.01f));
        EXPECT_FLOAT_EQ(eye->transform().localPosition().z, 1.0f);
        LightComponent* light = eye->getComponent<LightComponent>();
        EXPECT_NEAR(light->transform.localRotation().z, 0.0f, 0.01f);
        EXPECT_EQ(light->color, Color(0.863f, 0.127f, 0.127f, 1.0f));
    }
}

// One spread when a player is first detected, then one each time the
// non-restarting shot timer runs out: three in seven seconds. The timer only
// lives in the list between two spreads.
TEST_F(BossDroneTest, ThreeSpreadsInSevenSecondsOfDetection) {
    load(kArea);
    const int steps = static_cast<int>(std::ceil(7.0f / kStep));
    std::vector<int> spreadSteps;
    std::size_t count = 0;
    for (int step = 1; step <= steps; ++step) {
        game().step();
        const std::size_t now = bullets().size();
        if (now != count) {
            EXPECT_EQ(now, count + 6) << step;
            spreadSteps.push_back(step);
            count = now;
        }
        if (step == 1) {
            EXPECT_EQ(drone->actions.getList(0).size(), 4u);
            EXPECT_NE(drone->shotTimer().action, nullptr);
        }
    }
    ASSERT_EQ(spreadSteps.size(), 3u);
    EXPECT_EQ(spreadSteps[0], 1);
    // About three seconds apart.
    EXPECT_NEAR((spreadSteps[1] - spreadSteps[0]) * kStep, 3.0f, 0.1f);
    EXPECT_NEAR((spreadSteps[2] - spreadSteps[1]) * kStep, 3.0f, 0.1f);
}

// The first-alert rule: the boss reacts at its attack range until a player
// first comes within the alert range, and only within the alert range
// after that. Without a detected player the shot timer does not count.
TEST_F(BossDroneTest, FirstAlertNarrowsTheAttackRange) {
    createInCode();
    EXPECT_FLOAT_EQ(drone->alertRange(), 2.0f);
    EXPECT_FLOAT_EQ(drone->attackRange(), 3.0f);
    Entity* one = area->findEntity("Player One");
    auto placePlayer = [&](float distance) {
        const glm::vec3 at = boss->transform().localPosition();
        one->transform().setPosition({at.x + distance, at.y, 0.0f});
    };

    placePlayer(2.5f);
    game().step();
    EXPECT_EQ(bullets().size(), 6u);
    EXPECT_TRUE(drone->firstAlertPending());
    EXPECT_FLOAT_EQ(drone->attackRange(), 3.0f);

    placePlayer(1.5f);
    game().step();
    EXPECT_FALSE(drone->firstAlertPending());
    EXPECT_FLOAT_EQ(drone->attackRange(), 2.0f);

    oska::AIActionList& movement = drone->actions.getList(0);
    placePlayer(2.5f);
    EXPECT_TRUE(drone->checkForPlayer(*movement.head, movement, kStep));
    for (int step = 0; step < 400; ++step) {
        placePlayer(2.5f);
        game().step();
    }
    EXPECT_EQ(bullets().size(), 6u);
    EXPECT_FLOAT_EQ(drone->attackRange(), 2.0f);
}

// Paused, a dead boss neither patrols, shoots nor dies; the next real update
// kills it.
TEST_F(BossDroneTest, PausedNeitherActsNorDies) {
    load(kArea);
    provideDebris();
    setHealth(0.0f);
    const glm::vec3 before = boss->transform().localPosition();
    for (int i = 0; i < 5; ++i) drone->onUpdate(0.0f);
    EXPECT_FALSE(boss->isDeleted());
    EXPECT_TRUE(bullets().empty());
    EXPECT_EQ(area->findEntity("Piece A"), nullptr);
    EXPECT_EQ(drone->actions.getList(0).size(), 3u);
    EXPECT_EQ(boss->transform().localPosition(), before);
    EXPECT_TRUE(camera().shakes.empty());

    drone->onUpdate(kStep);
    EXPECT_TRUE(boss->isDeleted());
}

// At its minimum health the boss explodes and bursts into its debris: each
// piece leaves the debris root where it is and fades out after 2 s unless it
// brought its own lifetime. The root goes.
TEST_F(BossDroneTest, DeathLeavesTimedDebris) {
    load(kArea);
    provideDebris();
    game().step();
    boss->transform().setPosition({3.0f, 2.0f, 0.0f});
    setHealth(0.0f);
    game().step();
    EXPECT_TRUE(boss->isDeleted());
    EXPECT_FALSE(camera().shakes.empty());
    EXPECT_GE(particles().worldEffects.size(), 2u);

    struct Piece {
        const char* name;
        glm::vec2 at;
        float lifetime;
    };
    const Piece pieces[] = {
        {"Piece A", {2.0f, 2.0f}, 2.0f}, {"Piece B", {4.0f, 2.5f}, 2.0f}, {"Piece C", {3.0f, 1.0f}, 5.0f}};
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.name);
        Entity* piece = area->findEntity(p.name);
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(piece->parent(), nullptr);
        EXPECT_FALSE(piece->isDeleted());
        EXPECT_TRUE(near(glm::vec2(piece->transform().worldPosition()), p.at, 1e-4f));
        ASSERT_NE(piece->get<TimedDestruction>(), nullptr);
        EXPECT_FLOAT_EQ(piece->get<TimedDestruction>()->lifetime(), p.lifetime);
    }
    Entity* root = area->findEntity("Boss Debris");
    EXPECT_TRUE(root == nullptr || root->isDeleted());

    game().step();
    EXPECT_EQ(area->findEntity("Boss"), nullptr);
    EXPECT_EQ(area->findEntity("Boss Debris"), nullptr);
    // Waits by steps, not by the clock: the 2 s pieces go first.
    ASSERT_TRUE(test::waitUntil([&] { return area->findEntity("Piece A") == nullptr; }, [&] { game().step(); }));
    EXPECT_EQ(area->findEntity("Piece B"), nullptr);
    EXPECT_NE(area->findEntity("Piece C"), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return area->findEntity("Piece C") == nullptr; }, [&] { game().step(); }));
}

// Without its debris prefab the boss still dies, saying so once.
TEST_F(BossDroneTest, DeathWithoutDebrisPrefab) {
    test::LogCapture log;
    removeDebris();
    load(kArea);
    setHealth(0.0f);
    game().step();
    EXPECT_TRUE(boss->isDeleted());
    EXPECT_FALSE(camera().shakes.empty());
    int reports = 0;
    for (const auto& entry : log.entries())
        if (entry.text.find("debris prefab could not be made") != std::string::npos) ++reports;
    EXPECT_EQ(reports, 1);
}

// A stored route of one point is grown to the six points each set-up writes;
// a boss without eye, beams or players keeps running and reports each
// missing beam once.
TEST_F(BossDroneTest, ShortRouteAndMissingChildren) {
    test::LogCapture log;
    load(kBareArea, "Lone Boss");
    ASSERT_EQ(drone->wayPoints().rel_points.size(), 1u);
    EXPECT_EQ(drone->wayPoints().spawn_pos, glm::vec2(2.0f, 1.0f));
    game().step();
    ASSERT_EQ(drone->wayPoints().rel_points.size(), 6u);
    EXPECT_TRUE(near(drone->wayPoints().rel_points[0], kPhaseOneRoute[0]));
    EXPECT_TRUE(near(drone->wayPoints().points[1], kPhaseOneRoute[1] + glm::vec2(2.0f, 1.0f)));

    setHealth(20.0f);
    game().step(100);
    ASSERT_EQ(drone->wayPoints().rel_points.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(near(drone->wayPoints().rel_points[i], kPhaseTwoRoute[i])) << i;
    EXPECT_FALSE(boss->isDeleted());
    EXPECT_TRUE(bullets().empty());

    int bm1 = 0, bm2 = 0;
    for (const auto& entry : log.entries()) {
        if (entry.text.find("\"bm1\"") != std::string::npos) ++bm1;
        if (entry.text.find("\"bm2\"") != std::string::npos) ++bm2;
    }
    EXPECT_EQ(bm1, 1);
    EXPECT_EQ(bm2, 1);
}

// A boss made in the editor keeps its constructor values; one read from an
// object without its keys takes the JSON defaults.
TEST_F(BossDroneTest, ConstructorValuesAndJsonDefaults) {
    createInCode();
    EXPECT_FLOAT_EQ(drone->shotTimer().time, 3.0f);
    EXPECT_EQ(drone->shotTimer().flags, game::TimerData::BLOCK);
    EXPECT_FLOAT_EQ(drone->alertRange(), 2.0f);
    EXPECT_FLOAT_EQ(drone->attackRange(), 3.0f);
    EXPECT_FLOAT_EQ(drone->degrees(), 30.0f);
    EXPECT_FLOAT_EQ(drone->eyeDistance(), 0.2f);
    EXPECT_EQ(drone->flags(), FRAME_HOOKS);
    EXPECT_STREQ(drone->getName(), "Boss Drone");
    oska::AIActionList& movement = drone->actions.getList(0);
    ASSERT_EQ(movement.size(), 3u);
    EXPECT_STREQ(movement.head->name, "Patrol Way Points");
    EXPECT_EQ(movement.head->lanes, 1);
    EXPECT_STREQ(movement.head->next->name, "BlockIf");
    EXPECT_EQ(movement.head->next->lanes, 2);
    EXPECT_STREQ(movement.tail->name, "ActionEvent");
    EXPECT_EQ(movement.tail->lanes, 2);

    JsonValue data = test::parseJson(R"({"timer": {}})");
    drone->deserialize(data);
    EXPECT_FLOAT_EQ(drone->shotTimer().time, 1.0f);
    EXPECT_FLOAT_EQ(drone->alertRange(), 3.0f);
    EXPECT_FLOAT_EQ(drone->attackRange(), 3.0f);
    EXPECT_FLOAT_EQ(drone->degrees(), 30.0f);
    EXPECT_FLOAT_EQ(drone->eyeDistance(), 0.2f);
}

// Every stored field survives an area save and load.
TEST_F(BossDroneTest, SaveAndLoadKeepEveryField) {
    load(kArea);
    game::ShootData& shot = drone->bullet();
    shot.bullet_prefab.prefab_path = "tests/data/prefabs/bullet_armed.prefab.json";
    shot.spawn_offset = {0.25f, -0.5f};
    shot.life_time = 4.5f;
    shot.speed = 7.25f;
    game::PatrolWayPointsData& route = drone->wayPoints();
    route.rel_points = {{1, 2}, {3, 4}, {5, 6}};
    route.max_speed = 2.5f;
    route.max_force = 0.75f;
    route.arrive_radius = 0.9f;
    boss->transform().setPosition({1.5f, -2.0f, 0.0f});
    route.commit();
    drone->shotTimer().time = 2.25f;
    drone->setAlertRange(1.25f);
    drone->setAttackRange(6.5f);
    drone->setDegrees(22.5f);
    drone->setEyeDistance(0.35f);

    const std::string path =
        (std::filesystem::temp_directory_path() / ("oska_boss_" + std::to_string(::getpid()) + ".area.json")).string();
    ASSERT_TRUE(area->save(path));
    load(path.c_str());
    std::filesystem::remove(path);

    EXPECT_EQ(drone->bullet().bullet_prefab.prefab_path, "tests/data/prefabs/bullet_armed.prefab.json");
    EXPECT_EQ(drone->bullet().spawn_offset, glm::vec2(0.25f, -0.5f));
    EXPECT_FLOAT_EQ(drone->bullet().life_time, 4.5f);
    EXPECT_FLOAT_EQ(drone->bullet().speed, 7.25f);
    EXPECT_EQ(drone->wayPoints().rel_points, (Route{{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_FLOAT_EQ(drone->wayPoints().max_speed, 2.5f);
    EXPECT_FLOAT_EQ(drone->wayPoints().max_force, 0.75f);
    EXPECT_FLOAT_EQ(drone->wayPoints().arrive_radius, 0.9f);
    EXPECT_EQ(drone->wayPoints().spawn_pos, glm::vec2(1.5f, -2.0f));
    EXPECT_EQ(drone->wayPoints().points, (Route{{2.5f, 0}, {4.5f, 2}, {6.5f, 4}}));
    EXPECT_TRUE(near(glm::vec2(boss->transform().localPosition()), {1.5f, -2.0f}));
    EXPECT_FLOAT_EQ(drone->shotTimer().time, 2.25f);
    EXPECT_FLOAT_EQ(drone->alertRange(), 1.25f);
    EXPECT_FLOAT_EQ(drone->attackRange(), 6.5f);
    EXPECT_FLOAT_EQ(drone->degrees(), 22.5f);
    EXPECT_FLOAT_EQ(drone->eyeDistance(), 0.35f);
}

// A long fight through all three phases with one player, and a lone boss
// with no player at all, run without trouble.
TEST_F(BossDroneTest, ThousandStepsWithOnePlayer) {
    load(kArea);
    provideDebris();
    area->findEntity("Player Two")->deleteSelf();
    for (int step = 1; step <= 1000; ++step) {
        if (step == 300) setHealth(60.0f);
        if (step == 600) setHealth(30.0f);
        game().step();
    }
    EXPECT_FALSE(boss->isDeleted());
    EXPECT_GT(bullets().size(), 0u);
    EXPECT_FLOAT_EQ(boss->getComponent<RigidBodyComponent>()->angularVelocity, 0.7f);
    setHealth(0.0f);
    game().step(2);
    EXPECT_EQ(area->findEntity("Boss"), nullptr);
}

TEST_F(BossDroneTest, ThousandStepsWithNoPlayer) {
    load(kBareArea, "Lone Boss");
    for (int step = 1; step <= 1000; ++step) {
        if (step == 500) setHealth(30.0f);
        game().step();
    }
    EXPECT_FALSE(boss->isDeleted());
    EXPECT_TRUE(bullets().empty());
    setHealth(0.0f);
    game().step(2);
    EXPECT_EQ(area->findEntity("Lone Boss"), nullptr);
}

// The editor shows the records' fields and the boss's numbers in order.
TEST_F(BossDroneTest, InspectorFieldsInOrder) {
    createInCode();
    test::GuiFrames gui;
    gui.openGui();
    gui.beginFrame();
    ImGui::LogToBuffer(0);
    drone->onInspect();
    const std::string logged = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    gui.endFrame();
    gui.closeGui();

    std::size_t at = 0;
    for (const char* label :
         {"bullet", "way points", "m_AlertRange", "m_AttackRange", "m_Degrees", "m_EyeDist", "timer"}) {
        at = logged.find(label, at);
        ASSERT_NE(at, std::string::npos) << label << " out of order in\n" << logged;
    }
}

// The overlay shows the spawn point, the way points and both detection
// circles.
TEST_F(BossDroneTest, DebugDrawShowsSpawnPointRouteAndRanges) {
    load(kArea);
    drone->onUpdate(0.0f);
    DebugDraw::clear();
    drone->onDebugDraw();
    auto drawnIn = [](const Color& colour) {
        for (const DebugDraw::Line& line : DebugDraw::lines())
            if (line.color == colour) return true;
        return false;
    };
    EXPECT_TRUE(drawnIn(Color(0.7f, 0.5f, 0.0f, 0.5f)));  // spawn point
    EXPECT_TRUE(drawnIn(Color(1.1f, 0.0f, 0.0f, 0.5f)));  // way points
    EXPECT_TRUE(drawnIn(Color(1.0f, 1.0f, 0.0f, 0.5f)));  // alert range
    EXPECT_TRUE(drawnIn(Color(1.0f, 1.0f, 1.0f, 0.5f)));  // attack range
    DebugDraw::clear();
}

// Without a bullet prefab the spreads fire nothing, the boss says so once and
// keeps its pace.
TEST_F(BossDroneTest, NoBulletPrefabFiresNothing) {
    test::LogCapture log;
    createInCode();
    drone->bullet().bullet_prefab.prefab_path.clear();
    Entity* one = area->findEntity("Player One");
    for (int step = 0; step < 400; ++step) {
        const glm::vec3 at = boss->transform().localPosition();
        one->transform().setPosition({at.x + 1.0f, at.y, 0.0f});
        game().step();
    }
    EXPECT_TRUE(bullets().empty());
    EXPECT_EQ(drone->actions.getList(0).size(), 4u);  // a shot timer is running
    int reports = 0;
    for (const auto& entry : log.entries())
        if (entry.text.find("no bullet prefab") != std::string::npos) ++reports;
    EXPECT_EQ(reports, 1);
}
