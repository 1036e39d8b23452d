// What a stun shot does to a drone's action lists, and how a homing bullet
// chases its target.

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_collision_families.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using oska::Entity;

namespace {

constexpr float kDt = 0.016f;

// Stands in for a drone: runs its manager, whose first list is "Movement".
struct PatrolStandIn final : oska::Behavior {
    explicit PatrolStandIn(Entity* owner) : oska::Behavior(owner) {
        patrolEvents.onUpdate = [this](oska::AIAction&, oska::AIActionList&, float) { ++patrolPasses; };
        actions.addList(game::AIStateMovement).add<game::ActionEvent>(&patrolEvents);
    }
    const char* getName() const override { return "PatrolStandIn"; }
    void onUpdate(float dt) override { actions.update(dt); }
    bool isIn(const char* list) { return &actions.getList(actions.activeListIndex()) == &actions.grabList(list); }

    game::ActionEventData patrolEvents;
    int patrolPasses = 0;
};

class StunOnDrones : public ::testing::Test {
protected:
    void SetUp() override {
        drone = area.createEntity("Drone");
        body = drone->addComponent<oska::RigidBodyComponent>();
        body->collide_family = game::DRONE_FAMILY;
        body->collide_against = game::PLAYER_FAMILY;
        body->velocity = {3.0f, 1.0f};
        drone->addComponent<oska::ColliderComponent>(oska::ColliderType::Circle);
        combat = drone->addComponent<oska::CombatComponent>();
        combat->armor = 3.0f;
        standIn = drone->add<PatrolStandIn>();
    }
    // A stun bullet touching the drone.
    void hit() {
        Entity* bullet = area.createEntity("Stun Bullet");
        bullet->addComponent<oska::RigidBodyComponent>();
        auto* shot = bullet->add<game::BulletStunMovement>();
        oska::CollisionEvent event;
        event.self = bullet->getComponent<oska::RigidBodyComponent>();
        event.other = body;
        shot->onCollisionEnter(event);
        EXPECT_TRUE(bullet->isDeleted());
    }
    // Updates until the drone is back on its patrol; the number of updates.
    int updatesUntilRecovered(int limit = 2000) {
        for (int n = 1; n <= limit; ++n) {
            standIn->onUpdate(kDt);
            if (standIn->isIn(game::AIStateMovement)) return n;
        }
        return -1;
    }

    oska::test::HeadlessGame game;
    oska::Area& area = game.createArea();
    Entity* drone = nullptr;
    oska::RigidBodyComponent* body = nullptr;
    oska::CombatComponent* combat = nullptr;
    PatrolStandIn* standIn = nullptr;
};

}  // namespace

TEST_F(StunOnDrones, AStunDropsTheDroneForFiveSecondsThenItPatrolsAgain) {
    hit();
    ASSERT_TRUE(standIn->isIn(game::AIStateStunned));
    standIn->onUpdate(kDt);
    EXPECT_EQ(body->velocity.x, 0.0f);
    EXPECT_TRUE(body->flags & oska::RigidBodyComponent::USE_GRAVITY);
    EXPECT_FALSE(body->flags & oska::RigidBodyComponent::ROTATES);
    EXPECT_TRUE(body->collide_against & game::PLATFORM_FAMILY);
    EXPECT_EQ(combat->armor, 0.0f);
    // The armour it gets back is the one it had when first stunned.
    combat->armor = 7.0f;

    // 5 s at 16 ms: the timer runs out on the 314th pass of the list (the
    // first one above included), and the recovery runs on that pass.
    EXPECT_EQ(updatesUntilRecovered(), 313);
    EXPECT_EQ(body->velocity.y, -4.0f);
    EXPECT_FALSE(body->flags & oska::RigidBodyComponent::USE_GRAVITY);
    EXPECT_FALSE(body->collide_against & game::PLATFORM_FAMILY);
    EXPECT_EQ(combat->armor, 3.0f);
    const int before = standIn->patrolPasses;
    standIn->onUpdate(kDt);
    EXPECT_EQ(standIn->patrolPasses, before + 1);
}

TEST_F(StunOnDrones, ASecondHitDoesNotExtendTheStunAndALaterOneReusesTheList) {
    hit();
    for (int i = 0; i < 100; ++i) standIn->onUpdate(kDt);
    hit();
    EXPECT_EQ(updatesUntilRecovered(), 314 - 100);
    const std::size_t lists = standIn->actions.listCount();

    // Hit again after recovering (and patrolling once): the same list, the
    // timer starts over.
    standIn->onUpdate(kDt);
    hit();
    EXPECT_EQ(standIn->actions.listCount(), lists);
    EXPECT_EQ(updatesUntilRecovered(), 314);
}

TEST_F(StunOnDrones, OnlyDronesAreStunnedAndEveryBehaviourGetsItsOwnList) {
    body->collide_family = game::PLATFORM_FAMILY;
    hit();
    EXPECT_TRUE(standIn->isIn(game::AIStateMovement));
    EXPECT_FALSE(standIn->actions.hasList(game::AIStateStunned));

    body->collide_family = game::DRONE_FAMILY;
    struct Second final : oska::Behavior {
        explicit Second(Entity* owner) : oska::Behavior(owner) {}
        const char* getName() const override { return "Second"; }
    };
    Second* second = drone->add<Second>();
    hit();
    EXPECT_TRUE(standIn->actions.hasList(game::AIStateStunned));
    EXPECT_TRUE(second->actions.hasList(game::AIStateStunned));
}

TEST_F(StunOnDrones, ADroneWithoutBodyOrCombatIsStillStunnedAndRecovers) {
    Entity* bare = area.createEntity("Bare Drone");
    auto* standInBare = bare->add<PatrolStandIn>();
    auto* shot = area.createEntity("Stun Bullet")->add<game::BulletStunMovement>();
    shot->applyStun(*standInBare);
    ASSERT_TRUE(standInBare->isIn(game::AIStateStunned));
    int n = 0;
    while (!standInBare->isIn(game::AIStateMovement) && n < 2000) {
        standInBare->onUpdate(kDt);
        ++n;
    }
    EXPECT_EQ(n, 314);
}

// A hit drone shows sparks for the stun; when their prefab cannot be made it
// goes without, and no empty instance is left on it, however often it is hit.
TEST_F(StunOnDrones, AMissingSparksPrefabLeavesNothingOnTheDrone) {
    hit();
    oska::Entity* sparks = drone->findChild("sparks");
    ASSERT_NE(sparks, nullptr);
    EXPECT_TRUE(sparks->isActive());
    sparks->deleteSelf();
    game.step();
    ASSERT_EQ(drone->findChild("sparks"), nullptr);

    game::BulletStunMovement::sparksPrefab = "tests/data/prefabs/missing_stun_sparks.prefab.json";
    const std::size_t children = drone->children().size();
    oska::test::LogCapture capture;
    for (int i = 0; i < 10; ++i) {
        hit();
        game.step();
    }
    game::BulletStunMovement::sparksPrefab = game::BulletStunMovement::kSparksPrefab;
    EXPECT_EQ(drone->children().size(), children);
    std::size_t inactive = 0;
    for (const Entity* e = area.inactiveEntities.head(); e; e = e->next()) ++inactive;
    EXPECT_EQ(inactive, 0u);
    int reports = 0;
    for (const auto& entry : capture.entries()) reports += entry.text.find("Stunned drone sparks") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

// ---- homing ---------------------------------------------------------------------------------

TEST(HomingBullets, ABulletWithoutABodyMovesStraightAtItsTarget) {
    oska::test::HeadlessGame game;
    oska::Area& area = game.createArea();
    Entity* target = area.createEntity("Target");
    target->transform().setPosition({4.0f, 3.0f, 0.0f});
    Entity* bullet = area.createEntity("Bullet");
    auto* homing = bullet->add<game::HomingBullet>(target, 2.0f, 0.1f, 0.3f);
    // A tenth of a second at 2 units per second: 0.2 along the line.
    homing->onUpdate(0.1f);
    EXPECT_NEAR(bullet->transform().localPosition().x, 0.16f, 1e-5f);
    EXPECT_NEAR(bullet->transform().localPosition().y, 0.12f, 1e-5f);
    // Paused: nothing moves.
    homing->onUpdate(0.0f);
    EXPECT_NEAR(bullet->transform().localPosition().x, 0.16f, 1e-5f);

    // The target moves; the bullet follows where it is now.
    target->transform().setPosition({0.16f, -5.0f, 0.0f});
    homing->onUpdate(0.1f);
    EXPECT_NEAR(bullet->transform().localPosition().x, 0.16f, 1e-4f);
    EXPECT_NEAR(bullet->transform().localPosition().y, 0.12f - 0.2f, 1e-4f);
}

TEST(HomingBullets, ABulletWithABodySteersItsVelocityTowardTheTarget) {
    oska::test::HeadlessGame game;
    oska::Area& area = game.createArea();
    Entity* target = area.createEntity("Target");
    target->transform().setPosition({0.0f, 10.0f, 0.0f});
    Entity* bullet = area.createEntity("Bullet");
    auto* body = bullet->addComponent<oska::RigidBodyComponent>();
    bullet->addComponent<oska::ColliderComponent>(oska::ColliderType::Circle);
    body->velocity = {5.0f, 0.0f};
    bullet->add<game::HomingBullet>(target, 5.0f, 10.0f, 0.3f);
    // Sideways at first; after a second of steering it heads toward the target.
    game.step(60);
    const glm::vec2 toTarget = glm::vec2(0.0f, 10.0f) - glm::vec2(bullet->transform().worldPosition());
    EXPECT_GT(glm::dot(glm::normalize(body->velocity), glm::normalize(toTarget)), 0.0f);
    EXPECT_LT(body->velocity.x, 5.0f);
    EXPECT_GT(body->velocity.y, 0.0f);
}

TEST(HomingBullets, TheFollowSettingsSurviveSaveAndLoad) {
    oska::test::HeadlessGame game;
    oska::Area& area = game.createArea();
    Entity* bullet = area.createEntity("Bullet");
    auto* homing = bullet->add<game::HomingBullet>(nullptr, 2.5f, 0.25f, 0.75f);
    oska::JsonValue saved;
    homing->serialize(saved);
    auto* copy = area.createEntity("Copy")->add<game::HomingBullet>(nullptr, 1.0f, 0.1f, 0.3f);
    copy->deserialize(saved);
    EXPECT_FLOAT_EQ(copy->maxSpeed(), 2.5f);
    EXPECT_FLOAT_EQ(copy->maxForce(), 0.25f);
    EXPECT_FLOAT_EQ(copy->arriveRadius(), 0.75f);
    EXPECT_EQ(copy->followData().points.size(), 1u);
}
