/*
 * Runs two drone behaviours in a headless game and checks what they leave behind: active action
 * list, spawned bullets, collider size, player health and the drone's removal. Drones are loaded
 * from small area files or built in code, because the two start from different defaults. Most
 * tests step the whole game in 16 ms updates. Pause and touch tests call the drone's hooks
 * directly, so nothing else moves in between. Expected step counts come from dividing seconds by
 * the update length and rounding up, with a small tolerance.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <limits>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/ks_bullet_spawner.h"
#include "game/ai/ks_shoot_juke_drone.h"
#include "game/ai/ks_suicide_drone.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_collision_families.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;
using game::BulletMovement;
using game::BulletSpawner;
using game::ShootJukeDrone;
using game::SuicideDrone;

namespace {

// The update length for direct onUpdate calls and for turning seconds into step counts: 3 s /
// 0.016 = 187.5, so a 3 s timer needs 188 updates.
constexpr float kDt = 0.016f;
// These paths are relative, so the tests must run from the directory that holds tests/data.
constexpr const char* kJukeArea = "tests/data/areas/drones_juke.area.json";
constexpr const char* kSuicideArea = "tests/data/areas/drones_suicide.area.json";
constexpr const char* kPlainBullet = "tests/data/prefabs/bullet_plain.prefab.json";

// The process id keeps test processes running side by side apart. Within one process the same stem
// gives the same path, so each caller uses its own stem and removes the file itself.
std::string tempAreaPath(const char* stem) {
    return (std::filesystem::temp_directory_path() /
            (std::string(stem) + "_" + std::to_string(::getpid()) + ".area.json"))
        .string();
}

// Collects the live entities that pass the test, in list order. Entities already marked deleted
// can still be linked in the active list, so they are skipped. The pointers are borrowed: they
// last only as long as the area keeps the entities. The test is a plain function pointer, so a
// lambda passed here cannot capture.
std::vector<Entity*> entitiesWith(const Area& area, bool (*test)(Entity&)) {
    std::vector<Entity*> out;
    for (Entity* e = area.activeEntities.head(); e; e = e->next())
        if (!e->isDeleted() && test(*e)) out.push_back(e);
    return out;
}

// A juke bullet is recognised by its spawner alone. It keeps that component after splitting, so it
// still counts as a juke bullet until its life time ends.
bool isJukeBullet(Entity& e) { return e.get<BulletSpawner>() != nullptr; }
// Requiring that there is no spawner keeps the two groups apart: an entity is never counted as
// both a juke bullet and a split bullet.
bool isSplitBullet(Entity& e) { return e.get<BulletMovement>() && !e.get<BulletSpawner>(); }

// Without a body the player can be seen but not touched, which is enough for range and timer
// tests. Pass withBody when the test needs contacts or a collider in the line of sight.
Entity* player(Area& area, const char* name, glm::vec2 at, bool withBody = false) {
    Entity* e = area.createEntity(name);
    e->transform().setPosition({at, 0.0f});
    e->addComponent<CombatComponent>(CombatEntityType::PLAYER);
    if (withBody) {
        e->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(0.4f);
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = game::PLAYER_FAMILY;
        // No flags means no gravity, so the player stays at the distance the test chose.
        body->flags = 0;
    }
    return e;
}

// A static box centred on `at` in the platform family.
Entity* wall(Area& area, glm::vec2 at, glm::vec2 size) {
    Entity* e = area.createEntity("Wall");
    e->transform().setPosition({at, 0.0f});
    ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
    c->setBox(size.x, size.y);
    c->computeMass(0.0f);
    RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
    b->collide_family = game::PLATFORM_FAMILY;
    b->flags = 0;
    return e;
}

// Only lowers the health values; the entity goes when its drone next updates with a non-zero dt.
// ASSERT_NE returns from this helper and not from the calling test, and it compiles only in a
// function returning void.
void kill(Entity& e) {
    CombatComponent* combat = e.getComponent<CombatComponent>();
    ASSERT_NE(combat, nullptr);
    combat->health = combat->targetHealth = combat->min_health;
}

// Steps until the entity of that name has left the area; the number of steps
// taken, or -1 when it is still there after `limit` steps.
int stepsUntilGone(test::HeadlessGame& game, const char* name, int limit) {
    for (int i = 1; i <= limit; ++i) {
        game.step();
        // The area is searched after each step, so the smallest result is 1. Callers can therefore
        // test for a result above 0 to tell removal from the -1 of a timeout.
        if (!game.area()->findEntity(name)) return i;
    }
    return -1;
}

// ==== Shoot juke drone ====================================================================

struct JukeDroneTest : ::testing::Test {
    // Gives null both when the area has no "Juke" entity and when that entity lacks the behaviour,
    // so callers assert on the result before using it.
    ShootJukeDrone* loadJuke() {
        game.loadArea(kJukeArea);
        Entity* e = game.area()->findEntity("Juke");
        return e ? e->get<ShootJukeDrone>() : nullptr;
    }
    // A drone made in code (constructor values) firing plain bullets.
    ShootJukeDrone* codeJuke(Area& area, glm::vec2 at, bool withCombat) {
        Entity* e = area.createEntity("Juke");
        e->transform().setPosition({at, 0.0f});
        // Combat is optional because the bullets take their attack from the drone: without it they
        // are fired with no combat component at all.
        if (withCombat) e->addComponent<CombatComponent>(4.0f, CombatEntityType::ENEMY);
        ShootJukeDrone* drone = e->add<ShootJukeDrone>();
        drone->m_Bullet.bullet_prefab.prefab_path = kPlainBullet;
        // Far longer than the 3 s split delay, so a juke bullet is still alive when it splits. One
        // test shortens it to get the opposite.
        drone->m_Bullet.life_time = 20.0f;
        // A single way point at offset zero makes the drone patrol the spot where it stands, so
        // the distance to the player stays what the test set.
        drone->m_WayPoints.rel_points = {{0.0f, 0.0f}};
        drone->m_WayPoints.commit();
        return drone;
    }

    // This fixture has no area of its own: each test creates or loads one before it uses the game.
    test::HeadlessGame game;
};

// A drone built in code and one read from data without keys differ in two values: the alert range
// is 2 against 3, and the number of splits 18 against 8. Tests using codeJuke see the first set,
// tests using loadJuke the second for keys the area leaves out.
TEST_F(JukeDroneTest, ConstructorAndDataDefaultsDiffer) {
    Area& area = game.createArea();
    Entity* e = area.createEntity("Juke");
    ShootJukeDrone* drone = e->add<ShootJukeDrone>();
    EXPECT_STREQ(drone->getName(), "Shoot Juke Drone");
    EXPECT_EQ(drone->flags(), oska::FRAME_HOOKS);
    EXPECT_FLOAT_EQ(drone->m_AlertRange, 2.0f);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 3.0f);
    EXPECT_FLOAT_EQ(drone->m_Degrees, 40.0f);
    EXPECT_FLOAT_EQ(drone->m_DistanceFromPlayer, 2.0f);
    EXPECT_FLOAT_EQ(drone->m_SplitDelay, 3.0f);
    EXPECT_EQ(drone->m_NumberOfSplits, 18);
    EXPECT_FLOAT_EQ(drone->m_ShotTimer.time, 3.0f);
    EXPECT_EQ(drone->m_ShotTimer.flags, game::TimerData::BLOCK);
    // The entity was created bare, so the audio component can only have come from adding the
    // behaviour.
    EXPECT_TRUE(e->hasComponent<AudioComponent>());

    // One list: patrol on lane 1, the sight test and the shot on lane 2.
    ASSERT_EQ(drone->actions.listCount(), 1u);
    ASSERT_TRUE(drone->actions.hasList(game::AIStateMovement));
    const AIActionList& movement = drone->actions.getList(0);
    // Asserted because the checks below reach the actions through head, head->next and tail, which
    // are three different nodes only when the list holds exactly three.
    ASSERT_EQ(movement.size(), 3u);
    EXPECT_STREQ(movement.head->name, "Patrol Way Points");
    // The patrol has a lane to itself, apart from the sight test and the shot, so holding up the
    // shot does not stop the movement.
    EXPECT_EQ(movement.head->lanes, 1);
    EXPECT_STREQ(movement.head->next->name, "BlockIf");
    EXPECT_EQ(movement.head->next->lanes, 2);
    EXPECT_STREQ(movement.tail->name, "ActionEvent");
    EXPECT_EQ(movement.tail->lanes, 2);

    // Read from an object without the keys: the data defaults.
    JsonValue empty;
    empty.setObject();
    drone->deserialize(empty);
    EXPECT_FLOAT_EQ(drone->m_AlertRange, 3.0f);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 3.0f);
    EXPECT_FLOAT_EQ(drone->m_Degrees, 40.0f);
    EXPECT_FLOAT_EQ(drone->m_DistanceFromPlayer, 2.0f);
    EXPECT_FLOAT_EQ(drone->m_SplitDelay, 3.0f);
    EXPECT_EQ(drone->m_NumberOfSplits, 8);
}

// Records the step of each new juke bullet by watching the count rise. This works because no juke
// bullet expires during the run; a bullet vanishing in the same step as a shot would hide that
// shot.
TEST_F(JukeDroneTest, FiresOneBulletEveryThreeSecondsAtAVisiblePlayer) {
    ShootJukeDrone* drone = loadJuke();
    ASSERT_NE(drone, nullptr);
    std::vector<int> shotSteps;
    std::size_t seen = 0;
    // 700 steps hold four shots, at about steps 1, 190, 379 and 568. The fifth would come near
    // step 757.
    for (int stepIndex = 1; stepIndex <= 700; ++stepIndex) {
        game.step();
        const std::size_t now = entitiesWith(*game.area(), isJukeBullet).size();
        ASSERT_LE(now, seen + 1) << "at most one juke bullet per update";
        if (now > seen) shotSteps.push_back(stepIndex);
        seen = now;
    }
    // The first shot in the update the player is first seen, then one every
    // 3 s (a 3 s blocking timer at 16 ms: 189 updates apart).
    ASSERT_EQ(shotSteps.size(), 4u);
    EXPECT_EQ(shotSteps[0], 1);
    for (std::size_t i = 1; i < shotSteps.size(); ++i) EXPECT_NEAR(shotSteps[i] - shotSteps[i - 1], 189, 1);
}

// Checks the settings the drone hands to the spawner on its bullet, then steps until the split and
// checks the fan. The spawner carries all it needs for the split, including the shooter.
TEST_F(JukeDroneTest, JukeBulletsCarryASpawnerAndSplitAtTheDelayWithDoubleSpeed) {
    ShootJukeDrone* drone = loadJuke();
    ASSERT_NE(drone, nullptr);
    Entity* self = drone->owner();
    game.step();
    const std::vector<Entity*> juke = entitiesWith(*game.area(), isJukeBullet);
    ASSERT_EQ(juke.size(), 1u);
    Entity* bullet = juke[0];
    BulletSpawner* spawner = bullet->get<BulletSpawner>();
    EXPECT_FLOAT_EQ(spawner->angleStep(), 40.0f);
    EXPECT_FLOAT_EQ(spawner->distance(), drone->m_DistanceFromPlayer);
    EXPECT_FLOAT_EQ(spawner->direction().x, 2.5f);  // the offset toward the player
    EXPECT_FLOAT_EQ(spawner->direction().y, 0.0f);
    EXPECT_FLOAT_EQ(spawner->lifeTime(), 20.0f);
    EXPECT_FLOAT_EQ(spawner->speed(), 3.0f);  // twice the juke bullet's 1.5
    EXPECT_EQ(spawner->count(), 8);           // the area has no "m_NumberOfSplits"
    // The step that fired the bullet may already have run part of the delay, so up to two updates
    // may be missing.
    EXPECT_NEAR(spawner->delay(), 3.0f, 2.0f * kDt);
    // The shooter is the drone's entity and not the juke bullet that carries the spawner.
    EXPECT_EQ(spawner->shooter(), self);
    const CombatComponent* combat = bullet->getComponent<CombatComponent>();
    ASSERT_NE(combat, nullptr);
    EXPECT_FLOAT_EQ(combat->attack_amt, 9.0f);
    EXPECT_EQ(combat->type, CombatEntityType::NEUTRAL);
    ASSERT_NE(bullet->getComponent<RigidBodyComponent>(), nullptr);
    EXPECT_FLOAT_EQ(bullet->getComponent<RigidBodyComponent>()->angularVelocity, 2.0f);
    EXPECT_FLOAT_EQ(bullet->get<BulletMovement>()->speed(), 1.5f);

    // The split comes some 3 s later, from where the juke bullet is then.
    int steps = 1;
    // The count starts at 1 for the step that fired the bullet. armed() turns false when the
    // spawner has released its fan, and the limit of 400 ends the loop if it never does.
    while (spawner->armed() && steps < 400) {
        game.step();
        ++steps;
    }
    // The delay of 3 s takes 188 updates, counted after the firing step.
    EXPECT_NEAR(steps, 1 + 188, 2);
    const std::vector<Entity*> fan = entitiesWith(*game.area(), isSplitBullet);
    ASSERT_EQ(fan.size(), 8u);
    // The split bullets have not moved apart yet in the step that creates them, so the position of
    // the first one stands for all eight.
    const glm::vec3 from = fan[0]->transform().localPosition();
    // At 1.5 units per second for 3 s the juke bullet is about 4.5 units from the origin. It moves
    // 0.024 per update, so the tolerance of 0.2 covers roughly eight updates.
    EXPECT_NEAR(glm::length(glm::vec2(from) - glm::vec2(0.0f, 0.0f)), 1.5f * 3.0f, 0.2f);
    for (Entity* e : fan) {
        EXPECT_FLOAT_EQ(e->get<BulletMovement>()->speed(), 3.0f);
        EXPECT_FLOAT_EQ(e->transform().localPosition().z, -60.0f);
        EXPECT_NEAR(e->transform().localPosition().x, from.x, 1e-4f);
        EXPECT_NEAR(e->transform().localPosition().y, from.y, 1e-4f);
        // The split bullets count as the drone's.
        ASSERT_NE(e->getComponent<CombatComponent>(), nullptr);
        EXPECT_FLOAT_EQ(e->getComponent<CombatComponent>()->attack_amt, 9.0f);
    }
}

// Covers a drone that was never read from data and has no combat component. It must shoot and
// split all the same, with the constructor's 18 splits and with neither bullet kind able to hurt.
TEST_F(JukeDroneTest, ACodeMadeDroneSplitsIntoEighteenAndNeedsNoCombat) {
    Area& area = game.createArea();
    ShootJukeDrone* drone = codeJuke(area, {0.0f, 0.0f}, false);
    // At 1.5 the player is inside the constructor's alert range of 2 and attack range of 3, so the
    // first step already fires.
    player(area, "Player One", {1.5f, 0.0f});
    game.step();
    const std::vector<Entity*> juke = entitiesWith(area, isJukeBullet);
    ASSERT_EQ(juke.size(), 1u);
    // No combat on the drone: a bullet without attack.
    EXPECT_EQ(juke[0]->getComponent<CombatComponent>(), nullptr);
    EXPECT_EQ(juke[0]->get<game::AttackOnContact>(), nullptr);
    EXPECT_EQ(juke[0]->get<BulletSpawner>()->count(), 18);
    EXPECT_FLOAT_EQ(juke[0]->get<BulletSpawner>()->speed(), 2.0f);

    // juke[0] is read again after each step, which is valid because the bullet lives 20 s and
    // splits after 3 s.
    ASSERT_TRUE(test::waitUntil([&] { return !juke[0]->get<BulletSpawner>()->armed(); }, [&] { game.step(); }));
    const std::vector<Entity*> fan = entitiesWith(area, isSplitBullet);
    EXPECT_EQ(fan.size(), 18u);
    for (Entity* e : fan) EXPECT_EQ(e->getComponent<CombatComponent>(), nullptr);
    game.step(300);
    EXPECT_EQ(area.findEntity("Juke"), drone->owner());
}

// Losing sight of the player must pause the shot timer, neither resetting it nor letting it run
// on.
TEST_F(JukeDroneTest, ThePendingShotTimerWaitsWhileNoPlayerIsInSight) {
    ShootJukeDrone* drone = loadJuke();
    ASSERT_NE(drone, nullptr);
    Entity* one = game.area()->findEntity("Player One");
    game.step();
    ASSERT_EQ(entitiesWith(*game.area(), isJukeBullet).size(), 1u);
    game.step(50);  // 50 updates of the 3 s timer have run
    // At 10 the player is out of range. The 300 steps that follow are more than the 189 between
    // two shots, so a timer still running would have fired.
    one->transform().setPosition({10.0f, 0.0f, 0.0f});
    game.step(300);
    ASSERT_EQ(entitiesWith(*game.area(), isJukeBullet).size(), 1u);

    // Back in sight: the timer goes on from where it stopped.
    one->transform().setPosition({2.5f, 0.0f, 0.0f});
    int steps = 0;
    while (entitiesWith(*game.area(), isJukeBullet).size() < 2 && steps < 400) {
        game.step();
        ++steps;
    }
    // 50 of the 189 updates had passed before the player left, so 139 remain. A reset timer would
    // need the full 189, and one that had run on would fire almost at once.
    EXPECT_NEAR(steps, 189 - 50, 1);
}

TEST_F(JukeDroneTest, ABulletThatExpiresBeforeTheDelayNeverSplits) {
    Area& area = game.createArea();
    ShootJukeDrone* drone = codeJuke(area, {0.0f, 0.0f}, true);
    // The bullet expires after 1 s, about 63 updates, and takes its spawner with it before the
    // split at 188. The first 150 steps prove the expiry, and the next 150 pass the time at which
    // the split would have come.
    drone->m_Bullet.life_time = 1.0f;  // the split delay is 3 s
    player(area, "Player One", {1.5f, 0.0f});
    game.step();
    ASSERT_EQ(entitiesWith(area, isJukeBullet).size(), 1u);
    game.step(150);
    EXPECT_TRUE(entitiesWith(area, isJukeBullet).empty());
    game.step(150);
    EXPECT_TRUE(entitiesWith(area, isSplitBullet).empty());
}

TEST_F(JukeDroneTest, ShootsOnlyAtPlayersInRangeAndNotHiddenByANearWall) {
    struct Case {
        const char* what;
        float playerX;
        // Zero works as the mark for no wall because a real wall at x = 0 would sit on the drone
        // itself.
        float wallX;  // 0: no wall
        bool fires;
    };
    // The player distance of 2.8 lies between the alert range of 2 and the attack range of 3, so
    // the attack range is not reduced. The last two cases move only the wall, from 1.2 to 2.4, to
    // lie on either side of the sight distance.
    const Case cases[] = {
        {"out of range", 3.5f, 0.0f, false},
        {"in the open", 2.8f, 0.0f, true},
        {"behind a wall within the sight distance", 2.8f, 1.2f, false},
        {"behind a wall beyond the sight distance", 2.8f, 2.4f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new area, so bullets and walls of the case before cannot affect its
        // count.
        Area& area = game.createArea(c.what);
        codeJuke(area, {0.0f, 0.0f}, true);
        player(area, "Player One", {c.playerX, 0.0f}, true);
        if (c.wallX != 0.0f) wall(area, {c.wallX, 0.0f}, {0.2f, 2.0f});
        // 60 steps are fewer than the 189 between shots, so a drone that fires has fired exactly
        // once.
        game.step(60);
        EXPECT_EQ(entitiesWith(area, isJukeBullet).size(), c.fires ? 1u : 0u);
    }
}

// Calls onUpdate directly with dt 0 on a drone whose health has run out and whose player is in
// range, so both a shot and a death are due and must wait.
TEST_F(JukeDroneTest, APausedDroneNeitherShootsNorDies) {
    Area& area = game.createArea();
    ShootJukeDrone* drone = codeJuke(area, {0.0f, 0.0f}, true);
    player(area, "Player One", {1.5f, 0.0f});
    kill(*drone->owner());
    for (int i = 0; i < 100; ++i) drone->onUpdate(0.0f);
    EXPECT_TRUE(entitiesWith(area, isJukeBullet).empty());
    EXPECT_FALSE(drone->owner()->isDeleted());
    // The first-alert rule still runs: the player inside the alert range
    // makes the alert range the attack range for good.
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 2.0f);
    EXPECT_FALSE(drone->m_FirstAlert);

    // Running again, it dies at once.
    drone->onUpdate(kDt);
    EXPECT_TRUE(drone->owner()->isDeleted());
    // The update only marks the entity as deleted. It leaves the area during a later game step, so
    // a few steps are allowed.
    EXPECT_GT(stepsUntilGone(game, "Juke", 3), 0);
}

// The numbers set here differ from both the constructor's and the data defaults, so a field
// missing from the saved file shows up as a mismatch and does not pass by chance.
TEST_F(JukeDroneTest, SurvivesSaveAndLoadWithEveryField) {
    ShootJukeDrone* drone = loadJuke();
    ASSERT_NE(drone, nullptr);
    drone->m_Bullet.bullet_prefab.prefab_path = "tests/data/prefabs/bullet_armed.prefab.json";
    drone->m_Bullet.speed = 2.5f;
    drone->m_Bullet.life_time = 4.25f;
    drone->m_Bullet.spawn_offset = {0.25f, -0.5f};
    drone->m_WayPoints.rel_points = {{-2.0f, 0.5f}, {1.5f, 1.0f}, {3.0f, -1.0f}};
    drone->m_WayPoints.max_speed = 1.75f;
    drone->m_WayPoints.max_force = 0.35f;
    drone->m_WayPoints.arrive_radius = 0.9f;
    drone->m_WayPoints.spawn_pos = {4.0f, -2.0f};
    drone->m_AlertRange = 2.25f;
    drone->m_AttackRange = 2.75f;
    drone->m_Degrees = 25.0f;
    drone->m_DistanceFromPlayer = 1.25f;
    drone->m_SplitDelay = 1.75f;
    drone->m_NumberOfSplits = 5;
    const std::string path = tempAreaPath("oska_juke_round_trip");
    ASSERT_TRUE(game.area()->save(path));

    // The load replaces the current area, so the old drone must not be used from here on. The
    // expected values are written out again for that reason.
    game.loadArea(path);
    // Removed before the checks, so a failing one does not leave the file behind.
    std::filesystem::remove(path);
    Entity* e = game.area()->findEntity("Juke");
    ASSERT_NE(e, nullptr);
    ShootJukeDrone* back = e->get<ShootJukeDrone>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_Bullet.bullet_prefab.prefab_path, "tests/data/prefabs/bullet_armed.prefab.json");
    EXPECT_FLOAT_EQ(back->m_Bullet.speed, 2.5f);
    EXPECT_FLOAT_EQ(back->m_Bullet.life_time, 4.25f);
    EXPECT_EQ(back->m_Bullet.spawn_offset, glm::vec2(0.25f, -0.5f));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(back->m_WayPoints.rel_points, (std::vector<glm::vec2>{{-2.0f, 0.5f}, {1.5f, 1.0f}, {3.0f, -1.0f}}));
    EXPECT_FLOAT_EQ(back->m_WayPoints.max_speed, 1.75f);
    EXPECT_FLOAT_EQ(back->m_WayPoints.max_force, 0.35f);
    EXPECT_FLOAT_EQ(back->m_WayPoints.arrive_radius, 0.9f);
    EXPECT_EQ(back->m_WayPoints.spawn_pos, glm::vec2(4.0f, -2.0f));
    EXPECT_FLOAT_EQ(back->m_AlertRange, 2.25f);
    EXPECT_FLOAT_EQ(back->m_AttackRange, 2.75f);
    EXPECT_FLOAT_EQ(back->m_Degrees, 25.0f);
    EXPECT_FLOAT_EQ(back->m_DistanceFromPlayer, 1.25f);
    EXPECT_FLOAT_EQ(back->m_SplitDelay, 1.75f);
    EXPECT_EQ(back->m_NumberOfSplits, 5);
}

TEST_F(JukeDroneTest, RunsAThousandStepsWithOnePlayerOrNone) {
    ShootJukeDrone* drone = loadJuke();
    ASSERT_NE(drone, nullptr);
    game.step(1000);
    // All six are still counted at the end, including those that have split long ago, because they
    // keep their spawner and have not expired.
    EXPECT_EQ(entitiesWith(*game.area(), isJukeBullet).size(), 6u);  // steps 1, 190, 379, 568, 757, 946

    // The second half runs in a new area of the same game, with a drone but no player, so nothing
    // may ever be fired there.
    Area& empty = game.createArea("no players");
    codeJuke(empty, {0.0f, 0.0f}, true);
    game.step(1000);
    EXPECT_NE(empty.findEntity("Juke"), nullptr);
    EXPECT_TRUE(entitiesWith(empty, isJukeBullet).empty());
}

// ==== Suicide drone =======================================================================

struct SuicideDroneTest : ::testing::Test {
    // A drone made in code, at `at`, patrolling the constructor's way points.
    SuicideDrone* codeDrone(glm::vec2 at, bool withBody, Area* in = nullptr) {
        // A null area means the fixture's own; tests that need a second area pass it in.
        Entity* e = (in ? *in : area).createEntity("Suicide");
        e->transform().setPosition({at, 0.0f});
        // The blinking shows in the red value of this sprite's colour.
        e->addComponent<SpriteComponent>();
        e->addComponent<CombatComponent>(CombatEntityType::ENEMY);
        // Without a body the drone cannot touch anything, so a test can watch the chase or the
        // timers without a contact ending it early.
        if (withBody) {
            e->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(0.3f);
            RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
            body->collide_family = game::DRONE_FAMILY;
            body->collide_against = game::PLAYER_FAMILY;
            body->flags = 0;
        }
        return e->add<SuicideDrone>();
    }
    // Builds the event by hand, so a touch can be delivered without a physics step and whatever
    // the distance. The drone and the other entity both need a rigid body, and the contact normal
    // is fixed and unrelated to their positions.
    static CollisionEvent touching(SuicideDrone& drone, Entity& other) {
        CollisionEvent event;
        event.self = drone.owner()->getComponent<RigidBodyComponent>();
        event.other = other.getComponent<RigidBodyComponent>();
        event.contact.normal = {1.0f, 0.0f};
        event.contact.contactCount = 1;
        return event;
    }
    // Steps until the drone chases; the step of the switch, or -1.
    int stepUntilChasing(SuicideDrone& drone, int limit = 50) {
        for (int i = 1; i <= limit; ++i) {
            game.step();
            // Index 1 is the "Suicide" list. The returned step is the one that switched to it; the
            // list's own actions first run in the step after.
            if (drone.actions.activeListIndex() == 1) return i;
        }
        return -1;
    }

    test::HeadlessGame game;
    // Must stay below the game member: members are initialised in the order they are declared, and
    // this one calls into the game.
    Area& area = game.createArea();
};

TEST_F(SuicideDroneTest, ConstructorAndDataDefaults) {
    SuicideDrone* drone = codeDrone({0.0f, 0.0f}, false);
    EXPECT_STREQ(drone->getName(), "Suicide Drone");
    EXPECT_EQ(drone->flags(), oska::FRAME_HOOKS | oska::COLLISION_ENTER);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 6.0f);
    EXPECT_FLOAT_EQ(drone->m_AreaOfEffect, 1.0f);
    EXPECT_FLOAT_EQ(drone->m_DetonationTimer.time, 10.0f);
    EXPECT_EQ(drone->m_DetonationTimer.flags, game::TimerData::BLOCK);
    EXPECT_FLOAT_EQ(drone->m_FrequencyTimer.time, 0.5f);
    EXPECT_EQ(drone->m_FrequencyTimer.flags, game::TimerData::RESTART);
    EXPECT_FLOAT_EQ(drone->m_FlashTimer.time, 2.0f);
    EXPECT_EQ(drone->m_FlashTimer.flags, game::TimerData::RESTART);

    const char* const names[] = {"Movement", "Suicide", "DeathByTimer", "DeathByCollision"};
    const std::size_t sizes[] = {3, 4, 4, 2};
    ASSERT_EQ(drone->actions.listCount(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(drone->actions.hasList(names[i]));
        // Looking a list up by name and by position must give the same object. This pins the
        // order, which the other tests rely on when they compare the active index with 0, 1 or 3.
        EXPECT_EQ(&drone->actions.grabList(names[i]), &drone->actions.getList(i));
        EXPECT_EQ(drone->actions.getList(i).size(), sizes[i]) << names[i];
        for (const AIAction* a = drone->actions.getList(i).head; a; a = a->next) EXPECT_EQ(a->lanes, 1);
    }
    EXPECT_EQ(drone->actions.activeListIndex(), 0u);

    // Absent keys: the timers keep their values, the numbers take the data
    // defaults; a timer object without "time" gives 1 s.
    drone->m_AttackRange = 2.0f;
    drone->m_AreaOfEffect = 3.0f;
    JsonValue empty;
    empty.setObject();
    // Both ranges were changed first because here the data defaults equal the constructor's
    // values; without that, a deserialize that ignored them would pass too.
    drone->deserialize(empty);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 6.0f);
    EXPECT_FLOAT_EQ(drone->m_AreaOfEffect, 1.0f);
    EXPECT_FLOAT_EQ(drone->m_DetonationTimer.time, 10.0f);
    EXPECT_FLOAT_EQ(drone->m_FrequencyTimer.time, 0.5f);
    JsonValue timerWithoutTime;
    // Indexing creates the key, so the timer is present but has no "time". That differs from a
    // missing timer, which keeps its 10 s.
    timerWithoutTime["m_DetonationTimer"].setObject();
    drone->deserialize(timerWithoutTime);
    EXPECT_FLOAT_EQ(drone->m_DetonationTimer.time, 1.0f);
}

TEST_F(SuicideDroneTest, TheChaseLatchesOnceAPlayerComesInRange) {
    SuicideDrone* drone = codeDrone({0.0f, 0.0f}, false);
    Entity* one = player(area, "Player One", {5.9f, 0.0f});
    ASSERT_GT(stepUntilChasing(*drone), 0);
    // The chase is made permanent by raising the attack range to the largest float, so no later
    // distance can be out of range.
    EXPECT_EQ(drone->m_AttackRange, std::numeric_limits<float>::max());
    ASSERT_TRUE(drone->actions.hasData(game::AIKeyDetectedPlayer));
    EXPECT_EQ(game::detectedPlayer(drone->actions, area), one);

    // Far away, still chased: the follow point is the player's position.
    one->transform().setPosition({50.0f, 3.0f, 0.0f});
    game.step(3);
    EXPECT_EQ(drone->actions.activeListIndex(), 1u);
    EXPECT_EQ(drone->m_FollowWayPoints.points[0], glm::vec2(50.0f, 3.0f));

    // Only when no player is left does it go back to patrolling.
    one->deleteSelf();
    game.step(3);
    EXPECT_EQ(drone->actions.activeListIndex(), 0u);
}

TEST_F(SuicideDroneTest, APlayerJustOutOfRangeIsNotChased) {
    SuicideDrone* drone = codeDrone({0.0f, 0.0f}, false);
    player(area, "Player One", {6.1f, 0.0f});  // the patrol first heads away from it
    // Kept short, 30 updates or 0.48 s, because the patrol moves the drone and only 0.1 separates
    // the player from the attack range of 6.
    game.step(30);
    EXPECT_EQ(drone->actions.activeListIndex(), 0u);
    EXPECT_FLOAT_EQ(drone->m_AttackRange, 6.0f);
}

// Each blink flips the sprite's red value and multiplies the blink period by 0.9714286. The drone
// has no body, so reaching the player does not end the chase while the blinks are counted.
TEST_F(SuicideDroneTest, BlinksFasterAndFaster) {
    SuicideDrone* drone = codeDrone({0.0f, 0.0f}, false);
    player(area, "Player One", {3.0f, 0.0f});
    const int chase = stepUntilChasing(*drone);
    ASSERT_GT(chase, 0);
    SpriteComponent* sprite = drone->owner()->getComponent<SpriteComponent>();
    ASSERT_FLOAT_EQ(sprite->color.r, 1.0f);

    std::vector<int> blinkSteps;
    std::vector<float> periods;  // the period after each blink
    std::vector<float> reds;
    float red = sprite->color.r;
    // Eight blinks take about 3.6 s, some 226 updates, well inside the 400 allowed and before the
    // 10 s detonation.
    for (int stepIndex = chase + 1; stepIndex <= chase + 400 && blinkSteps.size() < 8; ++stepIndex) {
        game.step();
        if (sprite->color.r != red) {
            red = sprite->color.r;
            blinkSteps.push_back(stepIndex);
            // Read after the step, so this is the period as already shortened by the blink just
            // seen.
            periods.push_back(drone->m_FrequencyTimer.time);
            reds.push_back(red);
        }
    }
    ASSERT_EQ(blinkSteps.size(), 8u);
    // The chase's first pass is the step after the switch; the first blink
    // comes 0.5 s (32 updates of 16 ms) later.
    EXPECT_NEAR(blinkSteps[0] - (chase + 1), 32, 1);
    float expected = 0.5f;
    for (std::size_t n = 0; n < periods.size(); ++n) {
        SCOPED_TRACE(n);
        // The timer was re-armed with the period before this blink shortened it.
        if (n > 0) {
            // For the second blink expected is 0.4857143, and 0.4857143 / 0.016 = 30.4 rounds up
            // to 31 updates, give or take one.
            EXPECT_NEAR(blinkSteps[n] - blinkSteps[n - 1], std::ceil(expected / kDt), 1);
        }
        // After eight blinks the period has fallen from 0.5 s to about 0.397 s.
        expected *= 0.9714286f;
        EXPECT_NEAR(periods[n], expected, 1e-5f);
        // Even blinks darken the sprite to 0.5 and odd ones restore it to 1.0.
        EXPECT_FLOAT_EQ(reds[n], n % 2 == 0 ? 0.5f : 1.0f);
    }
}

// Delivers the touches by hand to test the collision hook alone. Players and wall stand 20 away,
// far outside even the enlarged collider, so the engine adds no contacts of its own.
TEST_F(SuicideDroneTest, ATouchHurtsEveryTouchedPlayerAndDetonates) {
    SuicideDrone* drone = codeDrone({0.0f, 0.0f}, true);
    drone->m_AreaOfEffect = 2.5f;
    Entity* one = player(area, "Player One", {20.0f, 0.0f}, true);
    Entity* two = player(area, "Player Two", {-20.0f, 0.0f}, true);
    Entity* box = wall(area, {0.0f, -20.0f}, {1.0f, 1.0f});
    // One value serves for both players, since they are built the same way.
    const float health = one->getComponent<CombatComponent>()->targetHealth;

    // Anything but a player is ignored.
    drone->onCollisionEnter(touching(*drone, *box));
    EXPECT_EQ(drone->actions.activeListIndex(), 0u);
    EXPECT_FLOAT_EQ(drone->owner()->getComponent<ColliderComponent>()->circle_radius, 0.3f);

    // Two players in one step: 15 each.
    drone->onCollisionEnter(touching(*drone, *one));
    // The first touch has already started the detonation, yet this second one must still cost its
    // player 15.
    drone->onCollisionEnter(touching(*drone, *two));
    EXPECT_FLOAT_EQ(one->getComponent<CombatComponent>()->targetHealth, health - 15.0f);
    EXPECT_FLOAT_EQ(two->getComponent<CombatComponent>()->targetHealth, health - 15.0f);
    EXPECT_FLOAT_EQ(drone->owner()->getComponent<ColliderComponent>()->circle_radius, 2.5f);
    // Index 3 is "DeathByCollision", the last of the four lists.
    EXPECT_EQ(drone->actions.activeListIndex(), 3u);
    EXPECT_GT(stepsUntilGone(game, "Suicide", 3), 0);
}

// The radii 0.3 and 0.4 add up to 0.7, more than the distance of 0.5, so the two overlap from the
// start and the engine reports the contact. The damage must be 15 in total, with no second hit
// from the enlarged collider.
TEST_F(SuicideDroneTest, ARealContactWithAPlayerDetonatesIt) {
    codeDrone({0.0f, 0.0f}, true);
    Entity* one = player(area, "Player One", {0.5f, 0.0f}, true);
    const float health = one->getComponent<CombatComponent>()->targetHealth;
    EXPECT_GT(stepsUntilGone(game, "Suicide", 20), 0);
    EXPECT_FLOAT_EQ(one->getComponent<CombatComponent>()->targetHealth, health - 15.0f);
}

TEST_F(SuicideDroneTest, TwoPlayersTouchedInOneStepTakeFifteenEach) {
    codeDrone({0.0f, 0.0f}, true);
    Entity* one = player(area, "Player One", {0.5f, 0.0f}, true);
    Entity* two = player(area, "Player Two", {-0.5f, 0.0f}, true);
    const float health = one->getComponent<CombatComponent>()->targetHealth;
    // A single step has to report both contacts; a drone that stopped listening after the first
    // would leave one player unhurt.
    game.step();
    EXPECT_FLOAT_EQ(one->getComponent<CombatComponent>()->targetHealth, health - 15.0f);
    EXPECT_FLOAT_EQ(two->getComponent<CombatComponent>()->targetHealth, health - 15.0f);
    EXPECT_GT(stepsUntilGone(game, "Suicide", 3), 0);
}

TEST_F(SuicideDroneTest, DiesByDamageEvenWithNoPlayerNear) {
    SuicideDrone* drone = codeDrone({0.0f, 0.0f}, true);
    kill(*drone->owner());
    // Paused: it neither acts nor dies.
    for (int i = 0; i < 100; ++i) drone->onUpdate(0.0f);
    // The health is already at its minimum here, so only the zero dt holds the death back.
    EXPECT_FALSE(drone->owner()->isDeleted());
    EXPECT_FLOAT_EQ(drone->owner()->getComponent<ColliderComponent>()->circle_radius, 0.3f);
    // Running, it detonates (its collider grows) and goes.
    drone->onUpdate(kDt);
    EXPECT_TRUE(drone->owner()->isDeleted());
    // Grown from 0.3 to the default area of effect, so death by damage enlarges the collider just
    // as a touch does.
    EXPECT_FLOAT_EQ(drone->owner()->getComponent<ColliderComponent>()->circle_radius, 1.0f);
    EXPECT_GT(stepsUntilGone(game, "Suicide", 3), 0);
}

// The drone has no body, so it cannot blow up on the player it chases and only the timer can end
// it.
TEST_F(SuicideDroneTest, DetonatesTenSecondsAfterTheChaseStarts) {
    SuicideDrone* drone = codeDrone({0.0f, 0.0f}, false);
    player(area, "Player One", {5.9f, 0.0f});
    const int chase = stepUntilChasing(*drone);
    ASSERT_GT(chase, 0);
    // The checks below read the running timer through this pointer, so it must be set by the time
    // the chase has begun.
    ASSERT_NE(drone->m_DetonationTimer.action, nullptr);

    // Paused updates do not count down.
    const float remaining = drone->m_DetonationTimer.action->remaining;
    for (int i = 0; i < 1000; ++i) drone->onUpdate(0.0f);
    EXPECT_FLOAT_EQ(drone->m_DetonationTimer.action->remaining, remaining);

    // 10 s are 625 updates, so after 600 the drone must still be chasing. Had the 1000 paused
    // updates counted, it would be gone.
    game.step(600);
    ASSERT_NE(area.findEntity("Suicide"), nullptr);
    EXPECT_EQ(drone->actions.activeListIndex(), 1u);
    // 10 s of chasing (625 updates), the update that runs "DeathByTimer" and
    // the next step's removal.
    const int gone = stepsUntilGone(game, "Suicide", 100);
    ASSERT_GT(gone, 0);
    // 625 updates of chasing, one for the death list and one for the removal make 627.
    EXPECT_NEAR(600 + gone, 627, 2);
}

TEST_F(SuicideDroneTest, SurvivesSaveAndLoadWithEveryField) {
    game.loadArea(kSuicideArea);
    Entity* e = game.area()->findEntity("Suicide");
    ASSERT_NE(e, nullptr);
    SuicideDrone* drone = e->get<SuicideDrone>();
    ASSERT_NE(drone, nullptr);
    // The area sets 1.5 where the default is 1, which shows that the drone really read its data.
    EXPECT_FLOAT_EQ(drone->m_AreaOfEffect, 1.5f);
    drone->m_MovementWayPoints.rel_points = {{-3.0f, 0.0f}, {0.0f, 2.0f}, {3.0f, 0.0f}};
    drone->m_MovementWayPoints.max_speed = 1.25f;
    drone->m_MovementWayPoints.max_force = 0.2f;
    drone->m_MovementWayPoints.arrive_radius = 0.8f;
    drone->m_MovementWayPoints.spawn_pos = {1.0f, 2.0f};
    drone->m_FollowWayPoints.rel_points = {{0.5f, 0.5f}};
    drone->m_FollowWayPoints.max_speed = 3.5f;
    drone->m_FollowWayPoints.max_force = 0.75f;
    drone->m_FollowWayPoints.arrive_radius = 1.1f;
    drone->m_FollowWayPoints.spawn_pos = {1.0f, 2.0f};
    drone->m_DetonationTimer.time = 7.5f;
    drone->m_FrequencyTimer.time = 0.375f;
    drone->m_AreaOfEffect = 2.25f;
    drone->m_AttackRange = 4.5f;
    const std::string path = tempAreaPath("oska_suicide_round_trip");
    ASSERT_TRUE(game.area()->save(path));

    // The old drone goes with its area, so it is looked up afresh by name before the checks.
    game.loadArea(path);
    std::filesystem::remove(path);
    e = game.area()->findEntity("Suicide");
    ASSERT_NE(e, nullptr);
    SuicideDrone* back = e->get<SuicideDrone>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_MovementWayPoints.rel_points,
              (std::vector<glm::vec2>{{-3.0f, 0.0f}, {0.0f, 2.0f}, {3.0f, 0.0f}}));
    EXPECT_FLOAT_EQ(back->m_MovementWayPoints.max_speed, 1.25f);
    EXPECT_FLOAT_EQ(back->m_MovementWayPoints.max_force, 0.2f);
    EXPECT_FLOAT_EQ(back->m_MovementWayPoints.arrive_radius, 0.8f);
    EXPECT_EQ(back->m_MovementWayPoints.spawn_pos, glm::vec2(1.0f, 2.0f));
    EXPECT_EQ(back->m_FollowWayPoints.rel_points, (std::vector<glm::vec2>{{0.5f, 0.5f}}));
    EXPECT_FLOAT_EQ(back->m_FollowWayPoints.max_speed, 3.5f);
    EXPECT_FLOAT_EQ(back->m_FollowWayPoints.max_force, 0.75f);
    EXPECT_FLOAT_EQ(back->m_FollowWayPoints.arrive_radius, 1.1f);
    EXPECT_EQ(back->m_FollowWayPoints.spawn_pos, glm::vec2(1.0f, 2.0f));
    EXPECT_FLOAT_EQ(back->m_DetonationTimer.time, 7.5f);
    EXPECT_FLOAT_EQ(back->m_FrequencyTimer.time, 0.375f);
    EXPECT_FLOAT_EQ(back->m_AreaOfEffect, 2.25f);
    EXPECT_FLOAT_EQ(back->m_AttackRange, 4.5f);
}

TEST_F(SuicideDroneTest, RunsAThousandStepsWithOnePlayerOrNone) {
    game.loadArea(kSuicideArea);
    Area& level = *game.area();
    // The level holds two players; removing one leaves the single target this test is about.
    level.findEntity("Player Two")->deleteSelf();
    game.step(1000);  // it chases Player One and blows up on it
    EXPECT_EQ(level.findEntity("Suicide"), nullptr);
    EXPECT_LT(level.findEntity("Player One")->getComponent<CombatComponent>()->targetHealth, 100.0f);

    Area& empty = game.createArea("no players");
    SuicideDrone* drone = codeDrone({0.0f, 0.0f}, true, &empty);
    game.step(1000);
    EXPECT_EQ(empty.findEntity("Suicide"), drone->owner());
    // With nobody to chase the detonation timer never starts, so the drone is still patrolling
    // after 1000 updates, or 16 s, well past the 10 s it would have taken.
    EXPECT_EQ(drone->actions.activeListIndex(), 0u);
}

}  // namespace
