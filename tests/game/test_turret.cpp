// The turret: a fixed gun that fires on its period while a player is near.

#include <gtest/gtest.h>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_turret.h"
#include "support/oska_headless_game.h"

using namespace oska;
using game::BulletMovement;
using game::Turret;

namespace {

constexpr const char* kArea = "tests/data/areas/turret_range.area.json";
constexpr const char* kPlain = "tests/data/prefabs/bullet_plain.prefab.json";
constexpr float kStep = 0.016f;

std::vector<Entity*> bullets(const Area& area) {
    std::vector<Entity*> found;
    for (Entity* e = area.activeEntities.head(); e; e = e->next())
        if (!e->isDeleted() && e->get<BulletMovement>()) found.push_back(e);
    return found;
}

struct TurretTest : ::testing::Test {
    Entity* place(const char* name, glm::vec2 at) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition(glm::vec3(at, 0.0f));
        return e;
    }
    Turret* turret(float degrees = 0.0f) {
        Turret* t = place("Turret", {0.0f, 0.0f})->add<Turret>();
        t->setDegrees(degrees);
        t->bulletData().bullet_prefab.prefab_path = kPlain;
        t->bulletData().life_time = 100.0f;
        return t;
    }
    // Updates until the turret is ready to fire (64 steps of 0.016 s).
    static void charge(Turret& t) {
        for (int i = 0; i < 64; ++i) t.onUpdate(kStep);
    }

    test::HeadlessGame game;
    Area& area = game.createArea();
};

}  // namespace

// Loaded from its area and stepped by the engine (placed in the middle of the
// view, so it is updated every step), the turret fires its first bullet in
// the 64th update (63 updates bring the elapsed time to 1.008), from its
// position plus the spawn offset, straight down for 90 degrees, and the next
// one 64 updates later.
TEST(TurretArea, FiresInTheSixtyFourthUpdateAndThenEverySixtyFour) {
    test::HeadlessGame game;
    Area& area = game.loadArea(kArea);
    Turret* turret = area.findEntity("Turret")->get<Turret>();
    ASSERT_NE(turret, nullptr);

    game.step(63);
    EXPECT_TRUE(bullets(area).empty());
    EXPECT_NEAR(turret->elapsed(), 1.008f, 1e-4f);
    game.step(1);
    std::vector<Entity*> shot = bullets(area);
    ASSERT_EQ(shot.size(), 1u);
    EXPECT_FLOAT_EQ(turret->elapsed(), 0.0f);
    const BulletMovement* movement = shot[0]->get<BulletMovement>();
    EXPECT_NEAR(movement->direction().x, 0.0f, 1e-6f);
    EXPECT_NEAR(movement->direction().y, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(movement->speed(), 3.0f);
    EXPECT_NEAR(shot[0]->transform().localPosition().x, 8.5f, 0.1f);

    game.step(63);
    EXPECT_EQ(bullets(area).size(), 1u);
    game.step(1);
    EXPECT_EQ(bullets(area).size(), 2u);
}

// The firing direction comes from degrees (positive y points down).
TEST_F(TurretTest, DegreesGiveTheDirection) {
    place("Player One", {1.0f, 0.0f});
    const struct {
        float degrees;
        glm::vec2 direction;
    } cases[] = {{0.0f, {1.0f, 0.0f}}, {90.0f, {0.0f, 1.0f}}, {180.0f, {-1.0f, 0.0f}}, {270.0f, {0.0f, -1.0f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        Entity* owner = place("Gun", {0.0f, 0.0f});
        Turret* t = owner->add<Turret>();
        t->setDegrees(c.degrees);
        t->bulletData().bullet_prefab.prefab_path = kPlain;
        t->bulletData().life_time = 100.0f;
        charge(*t);
        std::vector<Entity*> shot = bullets(area);
        ASSERT_EQ(shot.size(), 1u);
        const glm::vec2 d = shot[0]->get<BulletMovement>()->direction();
        EXPECT_NEAR(d.x, c.direction.x, 1e-5f);
        EXPECT_NEAR(d.y, c.direction.y, 1e-5f);
        owner->deleteSelf();
        shot[0]->deleteSelf();
    }
}

// The range test is strictly less than the trigger distance; either player
// triggers, and a ready turret fires in the first update a player is in range.
TEST_F(TurretTest, FiresOnlyWhileAPlayerIsStrictlyInRange) {
    Turret* t = turret();
    t->setTriggerDistance(10.0f);
    Entity* one = place("Player One", {6.0f, 8.0f});  // exactly 10 away
    charge(*t);
    for (int i = 0; i < 50; ++i) t->onUpdate(kStep);
    EXPECT_TRUE(bullets(area).empty());
    EXPECT_GE(t->elapsed(), t->period());

    // Player Two in range while Player One stays out of it.
    Entity* two = place("Player Two", {0.0f, 9.9f});
    t->onUpdate(kStep);
    EXPECT_EQ(bullets(area).size(), 1u);
    EXPECT_FLOAT_EQ(t->elapsed(), 0.0f);

    // Neither in range: it charges again and waits.
    two->transform().setPosition({0.0f, 30.0f, 0.0f});
    charge(*t);
    t->onUpdate(kStep);
    EXPECT_EQ(bullets(area).size(), 1u);
    one->transform().setPosition({5.0f, 5.0f, 0.0f});
    t->onUpdate(kStep);
    EXPECT_EQ(bullets(area).size(), 2u);
}

// No players, or no prefab: nothing is fired, nothing breaks; an empty prefab
// still resets the elapsed time.
TEST_F(TurretTest, MissingPlayersOrPrefabDoNoHarm) {
    Turret* t = turret();
    charge(*t);
    t->onUpdate(kStep);
    EXPECT_TRUE(bullets(area).empty());
    EXPECT_GE(t->elapsed(), t->period());

    t->bulletData().bullet_prefab.prefab_path.clear();
    place("Player One", {1.0f, 1.0f});
    t->onUpdate(kStep);
    EXPECT_TRUE(bullets(area).empty());
    EXPECT_FLOAT_EQ(t->elapsed(), 0.0f);
}

// The trigger distance is saved as "Distance" and read back; a turret whose
// data has no "Distance" uses 100.
TEST_F(TurretTest, TriggerDistanceIsSavedAndDefaultsToOneHundred) {
    Turret* t = turret(45.0f);
    t->setTriggerDistance(12.5f);
    t->setPeriod(0.75f);
    JsonValue saved;
    t->save(&saved);
    ASSERT_NE(saved.find("Distance"), nullptr);
    EXPECT_DOUBLE_EQ(saved["Distance"].getNumber(), 12.5);

    Turret* copy = place("Copy", {0.0f, 0.0f})->add<Turret>();
    copy->load(&saved, false);
    EXPECT_FLOAT_EQ(copy->triggerDistance(), 12.5f);
    EXPECT_FLOAT_EQ(copy->degrees(), 45.0f);
    EXPECT_FLOAT_EQ(copy->period(), 0.75f);

    JsonValue old;
    JsonValue::parse(old, R"({"Degrees": 10, "Timer": 2})");
    copy->load(&old, false);
    EXPECT_FLOAT_EQ(copy->triggerDistance(), 100.0f);
    EXPECT_FLOAT_EQ(copy->degrees(), 10.0f);
    EXPECT_FLOAT_EQ(copy->period(), 2.0f);
}
