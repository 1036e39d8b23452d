/*
 * These tests drive a BulletSpawner by hand: they add it to a carrier entity, call onUpdate with a
 * fixed time step and then search the area for the bullets it fired. Calling the hook directly
 * keeps the world still between firing and checking, so the new bullets are read before a
 * simulation step moves them. Together the cases pin the fan's angles, the moment it fires, where
 * its bullets start, and what happens with a count of zero or less. Deleted entities are flushed
 * with game.step() where a loop goes on to another case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_combat_component.h"
#include "game/ai/ks_bullet_spawner.h"
#include "game/behaviors/ks_bullets.h"
#include "support/oska_headless_game.h"

using namespace oska;
using game::BulletMovement;
using game::BulletSpawner;

namespace {

constexpr float kDt = 0.016f;

// Signed angle from a to b in degrees, in (-180, 180].
float angleBetween(glm::vec2 a, glm::vec2 b) {
    const float cross = a.x * b.y - a.y * b.x;
    // Both arguments scale with the two lengths, so the vectors need not be normalised. From (1,
    // 0) to (0, 1) the cross is 1 and the dot 0, which gives +90; the factor turns radians into
    // degrees.
    return std::atan2(cross, glm::dot(a, b)) * 57.29578f;
}

float wrapDegrees(float degrees) {
    // fmod keeps the sign and leaves a value strictly between -360 and 360, so one correction is
    // enough: 200 becomes -160, -200 becomes 160 and 360 becomes 0.
    float d = std::fmod(degrees, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}

struct BulletSpawnerTest : ::testing::Test {
    // The bullets that fly (a movement) and are not the carrier.
    std::vector<Entity*> flyingBullets(const Entity* carrier) const {
        std::vector<Entity*> out;
        // Walks only the active list, which already holds bullets fired by an onUpdate call with
        // no step in between.
        for (Entity* e = area.activeEntities.head(); e; e = e->next())
            if (e != carrier && e->get<BulletMovement>()) out.push_back(e);
        return out;
    }

    Entity* carrier(glm::vec2 at) {
        Entity* e = area.createEntity("Carrier");
        e->transform().setPosition({at, 0.0f});
        return e;
    }

    test::HeadlessGame game;
    // Must stay below game, because members are initialised in declaration order and this
    // reference comes from it.
    Area& area = game.createArea();
};

struct FanCase {
    int count;
    float step;
    std::vector<float> degrees;  // in firing order
};

TEST_F(BulletSpawnerTest, FanAnglesAlternateAroundTheDirection) {
    // Slot i turns by (i / 2 + 1) steps, positive for even i and negative for odd: at step 40,
    // slot 5 gives -(2 + 1) x 40 = -120. An odd count leaves one extra bullet on the positive
    // side. Avoid angles that land on 180, where rounding could flip the measured sign and fail
    // the comparison.
    const std::vector<FanCase> cases = {
        {3, 30.0f, {30, -30, 60}},
        {8, 40.0f, {40, -40, 80, -80, 120, -120, 160, -160}},
        {18, 40.0f, {40, -40, 80, -80, 120, -120, 160, -160, 200, -200, 240, -240, 280, -280, 320, -320, 360, -360}},
    };
    const glm::vec2 direction = glm::normalize(glm::vec2(1.0f, 2.0f));
    for (const FanCase& c : cases) {
        SCOPED_TRACE(c.count);
        // The order of the fan.
        for (int i = 0; i < c.count; ++i) {
            const glm::vec2 d = BulletSpawner::fanDirection(direction, c.step, i);
            EXPECT_NEAR(glm::length(d), 1.0f, 1e-5f);
            EXPECT_NEAR(angleBetween(direction, d), wrapDegrees(c.degrees[i]), 1e-2f) << "bullet " << i;
        }

        // The bullets a split really fires: one per slot, with the spawner's
        // speed, lifetime and shooter.
        Entity* shooter = area.createEntity("Shooter");
        shooter->addComponent<CombatComponent>(7.0f, CombatEntityType::ENEMY);
        Entity* bullet = carrier({1.0f, 1.0f});
        // The delay of -0.01 is already below zero, so the first update fires. The 4.0 and 3.0 are
        // the lifetime and speed checked below.
        BulletSpawner* spawner = bullet->add<BulletSpawner>(c.step, 2.0f, direction, 4.0f, 3.0f, c.count, -0.01f);
        spawner->setTarget(shooter);
        const std::vector<Entity*> before = flyingBullets(bullet);
        spawner->onUpdate(kDt);
        std::vector<Entity*> fan = flyingBullets(bullet);
        std::erase_if(fan, [&](Entity* e) { return std::find(before.begin(), before.end(), e) != before.end(); });
        ASSERT_EQ(fan.size(), static_cast<std::size_t>(c.count));

        std::vector<float> got, want;
        for (Entity* e : fan) {
            const BulletMovement* movement = e->get<BulletMovement>();
            got.push_back(angleBetween(direction, movement->direction()));
            EXPECT_FLOAT_EQ(movement->speed(), 3.0f);
            ASSERT_NE(e->get<game::TimedDestruction>(), nullptr);
            EXPECT_FLOAT_EQ(e->get<game::TimedDestruction>()->lifetime(), 4.0f);
            const CombatComponent* combat = e->getComponent<CombatComponent>();
            ASSERT_NE(combat, nullptr) << "the split bullets carry the shooter's attack";
            EXPECT_FLOAT_EQ(combat->attack_amt, 7.0f);
        }
        for (float d : c.degrees) want.push_back(wrapDegrees(d));
        // Sorting makes the comparison independent of list order while still counting duplicates:
        // with 18 bullets, 200 wraps onto -160, so that angle must appear twice.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-2f);
        EXPECT_FALSE(spawner->armed());

        for (Entity* e : fan) e->deleteSelf();
        bullet->deleteSelf();
        shooter->deleteSelf();
        // The step clears the deleted entities out of the area before the next case.
        game.step();
    }
}

TEST_F(BulletSpawnerTest, SplitsOnlyOnceTheDelayIsBelowZero) {
    Entity* bullet = carrier({0.0f, 0.0f});
    BulletSpawner* spawner = bullet->add<BulletSpawner>(40.0f, 2.0f, glm::vec2(1.0f, 0.0f), 2.0f, 1.0f, 8, 0.0f);
    spawner->onUpdate(kDt);  // delay exactly 0: not yet
    EXPECT_TRUE(spawner->armed());
    EXPECT_TRUE(flyingBullets(bullet).empty());
    // The delay is tested before the time step is taken off; the other way round, this first
    // update would already have fired.
    EXPECT_FLOAT_EQ(spawner->delay(), -kDt);

    spawner->onUpdate(kDt);
    EXPECT_FALSE(spawner->armed());
    EXPECT_EQ(flyingBullets(bullet).size(), 8u);

    // Spent: nothing more, while the delay keeps counting down.
    for (int i = 0; i < 5; ++i) spawner->onUpdate(kDt);
    EXPECT_EQ(flyingBullets(bullet).size(), 8u);
    // Seven updates in all: one waiting, one firing and five spent, so 0 - 7 x 0.016 = -0.112.
    EXPECT_NEAR(spawner->delay(), -7.0f * kDt, 1e-6f);
}

TEST_F(BulletSpawnerTest, NewBulletsStartAtTheCarriersWorldPositionAtDepthMinus60) {
    // The carrier sits under a moved parent, so its world and local positions
    // differ; the spawn offset does not move the fan.
    Entity* parent = area.createEntity("Parent");
    parent->transform().setPosition({10.0f, -3.0f, 0.0f});
    Entity* bullet = parent->addChild("Carrier");
    bullet->transform().setPosition({1.0f, 2.0f, 5.0f});
    BulletSpawner* spawner = bullet->add<BulletSpawner>(30.0f, 2.0f, glm::vec2(0.0f, 1.0f), 2.0f, 1.0f, 3, -1.0f);
    spawner->bullet().spawn_offset = {4.0f, 4.0f};
    const glm::vec3 world = bullet->transform().worldPosition();
    // The parent's (10, -3) plus the local (1, 2) gives (11, -1). Adding the spawn offset would
    // have put the fan at (15, 3).
    ASSERT_FLOAT_EQ(world.x, 11.0f);
    ASSERT_FLOAT_EQ(world.y, -1.0f);

    spawner->onUpdate(kDt);
    const std::vector<Entity*> fan = flyingBullets(bullet);
    ASSERT_EQ(fan.size(), 3u);
    for (Entity* e : fan) {
        EXPECT_EQ(e->parent(), nullptr);
        // With no parent, the local position is also the world position. The depth is -60 although
        // the carrier sits at 5.
        const glm::vec3 p = e->transform().localPosition();
        EXPECT_FLOAT_EQ(p.x, 11.0f);
        EXPECT_FLOAT_EQ(p.y, -1.0f);
        EXPECT_FLOAT_EQ(p.z, -60.0f);
    }
    EXPECT_EQ(spawner->bullet().bullet_prefab.prefab_path, BulletSpawner::kSplitBulletPrefab);
}

TEST_F(BulletSpawnerTest, AnEmptyOrNegativeCountFiresNothingAndDisarms) {
    for (int count : {0, -3}) {
        Entity* bullet = carrier({0.0f, 0.0f});
        BulletSpawner* spawner =
            bullet->add<BulletSpawner>(40.0f, 2.0f, glm::vec2(1.0f, 0.0f), 2.0f, 1.0f, count, -1.0f);
        spawner->onUpdate(kDt);
        // Disarming must not depend on a bullet having been fired.
        EXPECT_FALSE(spawner->armed());
        EXPECT_TRUE(flyingBullets(bullet).empty());
        bullet->deleteSelf();
        game.step();
    }
}

TEST_F(BulletSpawnerTest, IsCodeOnlyAndStoresNothing) {
    Entity* bullet = carrier({0.0f, 0.0f});
    BulletSpawner* spawner = bullet->add<BulletSpawner>(40.0f, 2.0f, glm::vec2(1.0f, 0.0f), 2.0f, 1.0f, 8, 1.0f);
    EXPECT_STREQ(spawner->getName(), "BulletSpawner");
    // An exact match, so enabling a further hook on the spawner fails here too.
    EXPECT_EQ(spawner->flags(), oska::FRAME_HOOKS);
    // Adding again returns the spawner unchanged.
    EXPECT_EQ(bullet->add<BulletSpawner>(1.0f, 1.0f, glm::vec2(0.0f, 1.0f), 1.0f, 1.0f, 1, 5.0f), spawner);
    // The second add asked for 1, so 8 shows its arguments were dropped.
    EXPECT_EQ(spawner->count(), 8);
    JsonValue data;
    spawner->serialize(data);
    EXPECT_TRUE(data.isNull());
}

}  // namespace
