#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_collision_families.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;
using game::BulletMovement;
using game::HomingBullet;

namespace {

constexpr const char* kPlain = "tests/data/prefabs/bullet_plain.prefab.json";
constexpr const char* kDecal = "tests/data/prefabs/impact_decal.prefab.json";
constexpr const char* kDecalWithoutSprite = "tests/data/prefabs/impact_decal_no_sprite.prefab.json";
constexpr std::uint32_t kPlatformFamily = game::PLATFORM_FAMILY;
constexpr std::uint32_t kPlayerBulletFamily = game::PLAYER_BULLET_FAMILY;

std::size_t countEntities(const Area& area) {
    std::size_t n = 0;
    for (const Entity* e = area.activeEntities.head(); e; e = e->next()) ++n;
    for (const Entity* e = area.inactiveEntities.head(); e; e = e->next()) ++n;
    return n;
}

struct BulletBehaviours : ::testing::Test {
    BulletBehaviours() { BulletMovement::resetDecalDepth(); }
    ~BulletBehaviours() override { BulletMovement::resetDecalDepth(); }

    // A static box centred on `at`, in the platform family, with a sprite.
    Entity* wall(const char* name, glm::vec2 at, glm::vec2 size) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0.0f});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        c->setBox(size.x, size.y);
        c->computeMass(0.0f);
        RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
        b->collide_family = kPlatformFamily;
        b->flags = 0;
        e->addComponent<SpriteComponent>();
        return e;
    }

    // A bullet entity carrying a movement with an impact decal, and an event
    // of it touching `surface` with one contact point.
    BulletMovement* decalBullet(const std::string& decal, glm::vec2 at = {0.0f, 0.0f}) {
        Entity* bullet = area.createEntity("Bullet");
        bullet->transform().setPosition({at, 0.0f});
        bullet->addComponent<RigidBodyComponent>()->position = at;
        BulletMovement* movement = bullet->add<BulletMovement>(glm::vec2(1.0f, 0.0f), 5.0f);
        movement->setUseImpactDecal(true);
        movement->setImpactDecal(decal);
        return movement;
    }
    static CollisionEvent touching(BulletMovement& bullet, Entity& surface, glm::vec2 point, std::uint32_t count) {
        CollisionEvent event;
        event.self = bullet.owner()->getComponent<RigidBodyComponent>();
        event.other = surface.addComponent<RigidBodyComponent>();
        event.contact.normal = {1.0f, 0.0f};
        event.contact.penetration = 0.1f;
        event.contact.contactCount = count;
        event.contact.contacts[0] = point;
        return event;
    }

    test::HeadlessGame game;
    Area& area = game.createArea();
};

}  // namespace

// A spawned bullet flies into a wall: it deals its shooter's attack, shakes
// the screen, sticks its decal to the wall where it hit and is gone.
TEST_F(BulletBehaviours, ABulletHitsWithItsShootersAttackAndLeavesADecal) {
    auto* camera = game.engine().getSystem<CameraMovementSystem>();
    Entity* target = wall("Wall", {3.0f, 0.0f}, {1.0f, 2.0f});
    SpriteComponent* wallSprite = target->getComponent<SpriteComponent>();
    wallSprite->mask_layers = {"Default", "IMP_Wall"};
    wallSprite->transform.setPosition({0.0f, 0.0f, 2.0f});
    target->addComponent<CombatComponent>();

    Entity* shooter = area.createEntity("Shooter");
    shooter->addComponent<CombatComponent>()->attack_amt = 20.0f;
    Entity* bullet = game::spawnBullet(area, kPlain, {0.0f, 0.0f}, {1.0f, 0.0f}, 5.0f, 6.0f, shooter);
    ASSERT_NE(bullet, nullptr);
    bullet->getComponent<RigidBodyComponent>()->collide_family = kPlayerBulletFamily;
    bullet->getComponent<RigidBodyComponent>()->collide_against = kPlatformFamily;
    bullet->get<BulletMovement>()->setUseImpactDecal(true);
    bullet->get<BulletMovement>()->setImpactDecal(kDecal);
    camera->clearShakes();

    for (int i = 0; i < 200 && target->children().empty(); ++i) game.step();
    ASSERT_EQ(target->children().size(), 1u);
    EXPECT_TRUE(bullet->isDeleted());
    game.step();
    EXPECT_EQ(area.findEntity("Plain Bullet"), nullptr);

    EXPECT_FLOAT_EQ(target->getComponent<CombatComponent>()->targetHealth, 80.0f);
    EXPECT_EQ(camera->shakes.size(), 1u);

    Entity* decal = target->children().front();
    const glm::vec3 at = decal->transform().worldPosition();
    // On the wall's left face (x 2.5), level with the bullet's path.
    EXPECT_NEAR(at.x, 2.5f, 0.25f);
    EXPECT_NEAR(at.y, 0.0f, 0.05f);
    SpriteComponent* decalSprite = decal->getComponent<SpriteComponent>();
    ASSERT_NE(decalSprite, nullptr);
    EXPECT_EQ(decalSprite->mask_layers, (std::vector<std::string>{"Default", "IMP_Wall"}));
    EXPECT_FALSE(decalSprite->entity_mask.isSet());
    EXPECT_FLOAT_EQ(decalSprite->transform.localPosition().z, 2.0f + 3.0f + 0.01f);
}

// Where a decal goes and what clips it, and that the bullet always goes.
TEST_F(BulletBehaviours, ImpactDecalPlacement) {
    // The contact point comes from the first slot whenever the event has one
    // (the second slot is not filled for a single point), minus penetration x
    // normal; without a point the bullet's own position stands in.
    struct PointCase {
        std::uint32_t count;
        glm::vec2 expected;
    };
    for (const PointCase& c : {PointCase{1, {2.4f, 0.3f}}, PointCase{2, {2.4f, 0.3f}}, PointCase{0, {0.9f, -1.0f}}}) {
        SCOPED_TRACE(c.count);
        Entity* surface = wall("Surface", {3.0f, 0.0f}, {1.0f, 2.0f});
        BulletMovement* bullet = decalBullet(kDecal, {1.0f, -1.0f});
        CollisionEvent event = touching(*bullet, *surface, {2.5f, 0.3f}, c.count);
        event.contact.contacts[1] = {-7.0f, -7.0f};
        bullet->onCollisionEnter(event);
        EXPECT_TRUE(bullet->owner()->isDeleted());
        ASSERT_EQ(surface->children().size(), 1u);
        const glm::vec3 at = surface->children().front()->transform().worldPosition();
        EXPECT_NEAR(at.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(at.y, c.expected.y, 1e-5f);
        EXPECT_EQ(surface->children().front()->transform().localPosition().z, 0.0f);
        // No "IMP_" layer on the surface: the decal is clipped to the surface.
        EXPECT_EQ(surface->children().front()->getComponent<SpriteComponent>()->entity_mask.isSet(), true);
        surface->deleteSelf();
    }

    // A hit entity without a sprite lends its parent's.
    Entity* plate = wall("Plate", {0.0f, 0.0f}, {1.0f, 1.0f});
    Entity* bolt = plate->addChild("Bolt");
    bolt->addComponent<RigidBodyComponent>();
    BulletMovement* bullet = decalBullet(kDecal);
    bullet->onCollisionEnter(touching(*bullet, *bolt, {0.5f, 0.0f}, 1));
    EXPECT_TRUE(bolt->children().empty());
    ASSERT_EQ(plate->children().size(), 2u);
    Entity* decal = plate->children().back();
    EXPECT_EQ(decal->getComponent<SpriteComponent>()->entity_mask.handle().get(), plate);

    // Nothing with a sprite above the hit entity: the decal stays unattached.
    Entity* bare = area.createEntity("Bare");
    const std::size_t before = countEntities(area);
    bullet = decalBullet(kDecal);
    bullet->onCollisionEnter(touching(*bullet, *bare, {0.0f, 0.0f}, 1));
    EXPECT_TRUE(bullet->owner()->isDeleted());
    EXPECT_EQ(countEntities(area), before + 2);  // the bullet (until the next step) and the loose decal
    EXPECT_NE(area.findEntity("Impact Decal"), nullptr);

    // No decal, or one that cannot be made: the bullet just goes.
    struct NoDecal {
        const char* prefab;
        bool use;
    };
    for (const NoDecal& c :
         {NoDecal{kDecal, false}, NoDecal{"", true}, NoDecal{"tests/data/prefabs/no_such_decal.prefab.json", true}}) {
        SCOPED_TRACE(c.prefab);
        Entity* surface = wall("Other Surface", {0.0f, 0.0f}, {1.0f, 1.0f});
        bullet = decalBullet(c.prefab);
        bullet->setUseImpactDecal(c.use);
        bullet->onCollisionEnter(touching(*bullet, *surface, {0.0f, 0.0f}, 1));
        EXPECT_TRUE(bullet->owner()->isDeleted());
        EXPECT_TRUE(surface->children().empty());
        surface->deleteSelf();
    }
    // A decal prefab without a sprite is no decal.
    Entity* surface = wall("Last Surface", {0.0f, 0.0f}, {1.0f, 1.0f});
    bullet = decalBullet(kDecalWithoutSprite);
    bullet->onCollisionEnter(touching(*bullet, *surface, {0.0f, 0.0f}, 1));
    EXPECT_TRUE(bullet->owner()->isDeleted());
    EXPECT_TRUE(surface->children().empty());
}

// A decal prefab that cannot be made leaves nothing behind, however often
// bullets hit: each bullet goes, no empty instance stays, and the miss is
// reported once.
TEST_F(BulletBehaviours, HitsWithAMissingDecalPrefabLeaveNoEntitiesBehind) {
    constexpr const char* kMissing = "tests/data/prefabs/missing_decal_for_ten_hits.prefab.json";
    Entity* surface = wall("Surface", {3.0f, 0.0f}, {1.0f, 2.0f});
    game.step();
    const std::size_t before = countEntities(area);
    test::LogCapture capture;
    for (int i = 0; i < 10; ++i) {
        BulletMovement* bullet = decalBullet(kMissing);
        bullet->onCollisionEnter(touching(*bullet, *surface, {2.5f, 0.0f}, 1));
        game.step();
    }
    EXPECT_EQ(countEntities(area), before);
    EXPECT_TRUE(surface->children().empty());
    int reports = 0;
    for (const auto& entry : capture.entries()) {
        reports += entry.text.find("Bullet impact decal") != std::string::npos &&
                   entry.text.find(kMissing) != std::string::npos;
    }
    EXPECT_EQ(reports, 1);

    // A decal prefab without a sprite is made and removed again.
    BulletMovement* bullet = decalBullet(kDecalWithoutSprite);
    bullet->onCollisionEnter(touching(*bullet, *surface, {2.5f, 0.0f}, 1));
    game.step();
    EXPECT_EQ(countEntities(area), before);
}

// Each decal draws a little above the previous one; the counter wraps before
// it reaches 1.0.
TEST_F(BulletBehaviours, TheDecalDepthCounterWraps) {
    Entity* surface = wall("Surface", {0.0f, 0.0f}, {1.0f, 1.0f});
    surface->getComponent<SpriteComponent>()->transform.setPosition({0.0f, 0.0f, 1.0f});
    BulletMovement* first = decalBullet(kDecal);
    first->onCollisionEnter(touching(*first, *surface, {0.0f, 0.0f}, 1));
    BulletMovement* second = decalBullet(kDecal);
    second->onCollisionEnter(touching(*second, *surface, {0.0f, 0.0f}, 1));
    ASSERT_EQ(surface->children().size(), 2u);
    const float z1 = surface->children()[0]->getComponent<SpriteComponent>()->transform.localPosition().z;
    const float z2 = surface->children()[1]->getComponent<SpriteComponent>()->transform.localPosition().z;
    EXPECT_FLOAT_EQ(z1, 1.0f + 3.0f + 0.01f);
    EXPECT_FLOAT_EQ(z2, 1.0f + 3.0f + 0.015f);

    BulletMovement::resetDecalDepth(0.995f);
    BulletMovement* wrapping = decalBullet(kDecal);
    wrapping->onCollisionEnter(touching(*wrapping, *surface, {0.0f, 0.0f}, 1));
    EXPECT_NEAR(BulletMovement::decalDepth(), 0.0005f, 1e-6f);
    EXPECT_LT(BulletMovement::decalDepth(), 1.0f);
}

// A homing bullet ends on any contact while it has a target; without one its
// hooks are off and contacts reach it no more.
TEST_F(BulletBehaviours, AHomingBulletEndsOnContact) {
    Entity* target = area.createEntity("Target");
    Entity* obstacle = wall("Obstacle", {2.0f, 0.0f}, {1.0f, 1.0f});
    obstacle->getComponent<RigidBodyComponent>()->collide_against = kPlayerBulletFamily;

    Entity* homing =
        game::spawnBulletWithVelocity(area, kPlain, {0.0f, 0.0f}, {6.0f, 0.0f}, target, 5.0f, 2.0f, 1.0f, 0.2f);
    ASSERT_NE(homing, nullptr);
    homing->getComponent<RigidBodyComponent>()->collide_family = kPlayerBulletFamily;
    homing->getComponent<RigidBodyComponent>()->collide_against = kPlatformFamily;
    for (int i = 0; i < 200 && !homing->isDeleted(); ++i) game.step();
    EXPECT_TRUE(homing->isDeleted());

    // Without a target the contact hook is off: the physics step does not
    // call it, and the bullet stays.
    Entity* blind =
        game::spawnBulletWithVelocity(area, kPlain, {0.0f, 0.0f}, {0.0f, 0.0f}, nullptr, 5.0f, 2.0f, 1.0f, 0.2f);
    ASSERT_NE(blind, nullptr);
    EXPECT_FALSE(blind->get<HomingBullet>()->hasFlags(COLLISION_ENTER));
    blind->getComponent<RigidBodyComponent>()->collide_family = kPlayerBulletFamily;
    blind->getComponent<RigidBodyComponent>()->collide_against = kPlatformFamily;
    blind->transform().setPosition({2.0f, 0.0f, 0.0f});
    game.step(3);
    EXPECT_FALSE(blind->isDeleted());
}
