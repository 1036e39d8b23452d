// The door button: a player bullet shatters the referenced door into a grid
// of physics fragments that each show their own piece of the door.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_door_button.h"
#include "game/ks_collision_families.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"
#include "support/oska_world_fixture.h"

using namespace oska;
using game::DoorButton;
using game::TimedDestruction;
using oska::test::parseJson;

namespace {

constexpr std::uint32_t kEnemyBulletFamily = game::ENEMY_BULLET_FAMILY;
constexpr std::uint32_t kPlayerBulletFamily = game::PLAYER_BULLET_FAMILY;

struct DoorButtonTest : ::testing::Test {
    // A door whose axis-aligned sprite is 4 x 2 in the world and shows the
    // texture rectangle (0.2, 0.1) to (0.6, 0.5).
    Entity* door(glm::vec3 spriteScale = {4.0f, 2.0f, 1.0f}, ColliderType shape = ColliderType::Polygon) {
        Entity* e = area.createEntity("Door");
        e->transform().setPosition({20.0f, 0.0f, 0.0f});
        SpriteComponent* sprite = e->addComponent<SpriteComponent>();
        sprite->transform.setScale(spriteScale);
        sprite->uvs = Rect2f(0.2f, 0.1f, 0.6f, 0.5f);
        ColliderComponent* collider = e->addComponent<ColliderComponent>(shape);
        if (shape == ColliderType::Polygon) collider->setBox(4.0f, 2.0f);
        return e;
    }
    DoorButton* button() {
        Entity* e = area.createEntity("Button");
        e->addComponent<RigidBodyComponent>()->collide_against = 0x4;
        DoorButton* b = e->add<DoorButton>();
        b->door().setPath("Door");
        return b;
    }
    Entity* bullet(std::uint32_t family, glm::vec2 velocity = {10.0f, -5.0f}) {
        Entity* e = area.createEntity("Bullet");
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = family;
        body->velocity = velocity;
        return e;
    }
    static CollisionEvent hit(DoorButton& b, Entity& bulletEntity, glm::vec2 impact = {20.1f, 1.0f}) {
        CollisionEvent event;
        event.self = b.owner()->getComponent<RigidBodyComponent>();
        event.other = bulletEntity.getComponent<RigidBodyComponent>();
        event.contact.contactCount = 1;
        event.contact.contacts[0] = impact;
        return event;
    }
    // Every fragment, named "__physicsFragment__" (made unique by the area).
    std::vector<Entity*> fragments() const {
        std::vector<Entity*> out;
        for (Entity* e = area.activeEntities.head(); e; e = e->next())
            if (e->name().rfind(DoorButton::kFragmentName, 0) == 0) out.push_back(e);
        return out;
    }
    std::size_t entityCount() const {
        std::size_t n = 0;
        for (Entity* e = area.activeEntities.head(); e; e = e->next()) ++n;
        return n;
    }

    test::HeadlessGame game;
    Area& area = game.createArea();
};

}  // namespace

// A 4 x 2 door breaks into 100 fragments of 0.4 x 0.2 laid out over the door,
// whose texture rectangles tile the door's in a 10 x 10 grid; every fragment
// falls, collides with platforms and players, is pushed by at most five
// times the bullet's velocity and lives at most 2 s.
TEST_F(DoorButtonTest, PlayerBulletShattersTheDoorIntoTiledFragments) {
    Entity* d = door();
    DoorButton* b = button();
    EXPECT_EQ(b->flags(), FRAME_HOOKS | COLLISION_ENTER);
    EXPECT_EQ(b->owner()->getComponent<RigidBodyComponent>()->collide_against, 0x84u);
    Entity* shot = bullet(kPlayerBulletFamily);
    const SpriteComponent::WorldAxes axes = d->getComponent<SpriteComponent>()->getWorldAxes();
    ASSERT_EQ(axes.axes, glm::mat2(glm::vec2(4.0f, 0.0f), glm::vec2(0.0f, 2.0f)));

    b->onCollisionEnter(hit(*b, *shot, axes.origin + glm::vec2(0.1f, 1.0f)));
    const std::vector<Entity*> pieces = fragments();
    ASSERT_EQ(pieces.size(), 100u);
    EXPECT_TRUE(d->isDeleted());
    EXPECT_FLOAT_EQ(d->getComponent<SpriteComponent>()->color.r, 1.2f);

    std::set<float> lifetimes;
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) {
            SCOPED_TRACE(::testing::Message() << "row " << i << " column " << j);
            // Find the fragment centred on cell (i, j) of the door sprite.
            const glm::vec2 centre = axes.origin + glm::vec2(0.4f * (j + 0.5f), 0.2f * (i + 0.5f));
            Entity* f = nullptr;
            for (Entity* e : pieces) {
                if (glm::length(glm::vec2(e->transform().localPosition()) - centre) < 1e-3f) f = e;
            }
            ASSERT_NE(f, nullptr);

            const SpriteComponent* sprite = f->getComponent<SpriteComponent>();
            ASSERT_NE(sprite, nullptr);
            const Rect2f bounds = sprite->getWorldBounds();
            EXPECT_NEAR(bounds.width(), 0.4f, 1e-4f);
            EXPECT_NEAR(bounds.height(), 0.2f, 1e-4f);
            EXPECT_NEAR(sprite->uvs.x0, 0.2f + 0.04f * j, 1e-4f);
            EXPECT_NEAR(sprite->uvs.y0, 0.1f + 0.04f * i, 1e-4f);
            EXPECT_NEAR(sprite->uvs.x1, 0.2f + 0.04f * (j + 1), 1e-4f);
            EXPECT_NEAR(sprite->uvs.y1, 0.1f + 0.04f * (i + 1), 1e-4f);

            const ColliderComponent* collider = f->getComponent<ColliderComponent>();
            ASSERT_NE(collider, nullptr);
            EXPECT_EQ(collider->type, ColliderType::Polygon);
            EXPECT_FLOAT_EQ(collider->density, 1.4f);
            EXPECT_GT(collider->mass, 0.0f);
            EXPECT_TRUE(f->hasComponent<ParticleEmitterComponent>());

            const RigidBodyComponent* body = f->getComponent<RigidBodyComponent>();
            ASSERT_NE(body, nullptr);
            EXPECT_NE(body->flags & RigidBodyComponent::USE_GRAVITY, 0u);
            EXPECT_EQ(body->collide_against & 0xCu, 0xCu);
            // k <= 5 and r in [0, 1]: |a.x| <= 5 |v.x|, |a.y| <= 5 |v.y - 200|.
            EXPECT_LE(std::fabs(body->force.x), collider->mass * 5.0f * 10.0f + 1e-2f);
            EXPECT_LE(std::fabs(body->force.y), collider->mass * 5.0f * 205.0f + 1e-2f);
            // The fragments are thrown upwards and along the bullet (k > 0 this close).
            EXPECT_GE(body->force.x, 0.0f);
            EXPECT_LE(body->force.y, 0.0f);

            const TimedDestruction* timer = f->get<TimedDestruction>();
            ASSERT_NE(timer, nullptr);
            EXPECT_GE(timer->lifetime(), 0.0f);
            EXPECT_LE(timer->lifetime(), 2.0f);
            lifetimes.insert(timer->lifetime());
        }
    }
    EXPECT_GT(lifetimes.size(), 50u);  // drawn, not fixed

    // The door is gone: a later bullet finds nothing to break.
    game.step();
    const std::size_t before = entityCount();
    Entity* again = bullet(kPlayerBulletFamily);
    b->onCollisionEnter(hit(*b, *again));
    EXPECT_EQ(entityCount(), before + 1);  // only the new bullet
}

// A fragment by the impact is pushed with k close to 5; one five door sizes
// away gets k <= 0 and is pushed the other way or not at all.
TEST_F(DoorButtonTest, PushFallsOffWithDistanceFromTheImpact) {
    door();
    DoorButton* b = button();
    Entity* shot = bullet(kPlayerBulletFamily, {10.0f, 200.0f});  // only x is pushed
    b->onCollisionEnter(hit(*b, *shot, {-10.0f, 0.1f}));          // five door widths and more away: k < 0
    const std::vector<Entity*> pieces = fragments();
    ASSERT_EQ(pieces.size(), 100u);
    for (Entity* f : pieces) {
        const RigidBodyComponent* body = f->getComponent<RigidBodyComponent>();
        EXPECT_LE(body->force.x, 0.0f);
        EXPECT_FLOAT_EQ(body->force.y, 0.0f);
    }
}

// With room left in the sprite pool for 30 sprites, 30 fragments are made
// with all their parts; the other 70 are dropped whole and one line says so.
TEST_F(DoorButtonTest, FragmentsThatFindNoComponentRoomAreDroppedWithOneLine) {
    door();
    DoorButton* b = button();
    Entity* shot = bullet(kPlayerBulletFamily);
    ComponentPool<SpriteComponent>& sprites = area.activeComponents.pool<SpriteComponent>();
    while (sprites.size() < kMaxComponentsPerPool - 30) sprites.emplace();

    test::LogCapture log;
    test::AssertCapture asserts;  // the full pool asserts once per refused sprite
    b->onCollisionEnter(hit(*b, *shot));
    std::vector<Entity*> made;
    for (Entity* f : fragments())
        if (!f->isDeleted()) made.push_back(f);
    ASSERT_EQ(made.size(), 30u);
    for (Entity* f : made) {
        EXPECT_TRUE(f->hasComponent<SpriteComponent>() && f->hasComponent<ParticleEmitterComponent>() &&
                    f->hasComponent<ColliderComponent>() && f->hasComponent<RigidBodyComponent>());
        EXPECT_NE(f->get<TimedDestruction>(), nullptr);
    }
    std::size_t lines = 0;
    for (const auto& entry : log.entries())
        if (entry.text.find("70 of the 100 fragments of the door [Door] could not be made") != std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 1u);
    game.step();
    EXPECT_EQ(fragments().size(), 30u);
}

// Drone bullets, missing doors and doors without sprite or collider do
// nothing; a circle door is only tinted; a door sprite without area leaves
// the door (tinted) and makes no entities at all.
TEST_F(DoorButtonTest, WhatDoesNotBreak) {
    Entity* d = door();
    DoorButton* b = button();
    Entity* enemy = bullet(kEnemyBulletFamily);
    const std::size_t start = entityCount();
    b->onCollisionEnter(hit(*b, *enemy));
    EXPECT_FALSE(d->isDeleted());
    EXPECT_FLOAT_EQ(d->getComponent<SpriteComponent>()->color.r, 1.0f);
    EXPECT_EQ(entityCount(), start);

    Entity* shot = bullet(kPlayerBulletFamily);
    b->door().setPath("No Such Door");
    b->onCollisionEnter(hit(*b, *shot));
    EXPECT_FALSE(d->isDeleted());

    d->removeComponent<ColliderComponent>();
    b->door().setPath("Door");
    b->onCollisionEnter(hit(*b, *shot));
    EXPECT_FALSE(d->isDeleted());
    EXPECT_FLOAT_EQ(d->getComponent<SpriteComponent>()->color.r, 1.0f);
    d->deleteSelf();
    game.step();

    Entity* round = door({4.0f, 2.0f, 1.0f}, ColliderType::Circle);
    b->door().setPath("Door");
    const std::size_t withRound = entityCount();
    b->onCollisionEnter(hit(*b, *shot));
    EXPECT_FALSE(round->isDeleted());
    EXPECT_FLOAT_EQ(round->getComponent<SpriteComponent>()->color.r, 1.2f);
    EXPECT_EQ(entityCount(), withRound);
    round->deleteSelf();
    game.step();

    Entity* flat = door({4.0f, 0.0f, 1.0f});
    b->door().setPath("Door");
    const std::size_t withFlat = entityCount();
    b->onCollisionEnter(hit(*b, *shot));
    b->onCollisionEnter(hit(*b, *shot));
    EXPECT_FALSE(flat->isDeleted());
    EXPECT_FLOAT_EQ(flat->getComponent<SpriteComponent>()->color.r, 1.2f);
    EXPECT_EQ(entityCount(), withFlat);
    EXPECT_TRUE(fragments().empty());
}

// The door reference is read from level data; a copy (from a prefab or
// another entity) keeps the door it names, and takes the copied one only
// when it names none (a prefab's new instance). It is always written.
TEST_F(DoorButtonTest, DoorReferenceData) {
    DoorButton* b = button();
    b->door().setPath("Own/Door");
    JsonValue data = parseJson(R"({"m_DoorRef": {"ref_path": "Level/Door"}})");
    b->load(&data, true);
    EXPECT_EQ(b->door().path(), "Own/Door");
    b->door().setPath("");
    b->load(&data, true);
    EXPECT_EQ(b->door().path(), "Level/Door");
    b->door().setPath("");
    b->load(&data, false);
    EXPECT_EQ(b->door().path(), "Level/Door");

    JsonValue out;
    b->serialize(out);
    ASSERT_NE(out.find("m_DoorRef"), nullptr);
    EXPECT_TRUE(oska::test::jsonNear(out["m_DoorRef"], parseJson(R"({"ref_path": "Level/Door"})")));
    JsonValue none;
    button()->serialize(none);
    EXPECT_NE(none.find("m_DoorRef"), nullptr);

    // From a level file: the button listens to player bullets and names its door.
    Area& level = game.loadArea("tests/data/areas/level_objects.area.json");
    Entity* placed = level.findEntity("Button");
    ASSERT_NE(placed, nullptr);
    ASSERT_NE(placed->get<DoorButton>(), nullptr);
    EXPECT_EQ(placed->get<DoorButton>()->door().path(), "Door");
    EXPECT_EQ(placed->getComponent<RigidBodyComponent>()->collide_against, 0x84u);
}
