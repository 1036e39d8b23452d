// Entities built in code: the platform the arenas use for their walls and the
// other level pieces.

#include <gtest/gtest.h>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_health.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_archetypes.h"
#include "game/ks_assets_tables.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

// Walks the linked list from head() through next(), so switched-off entities, which live in
// inactiveEntities, are not counted. Comparing the count before and after a call shows whether the
// call left an entity behind.
std::size_t entityCount(const Area& area) {
    std::size_t n = 0;
    for (const Entity* e = area.activeEntities.head(); e; e = e->next()) ++n;
    return n;
}

// Measures the axis-aligned box round the vertices, so a builder may list its corners in any
// order. Corners at (-2, -0.25) and (2, 0.25) give an extent of (4, 0.5). With no vertices the
// start values remain and the result is about -2e9 on both axes, which matches no expected size.
glm::vec2 colliderExtent(const ColliderComponent& collider) {
    glm::vec2 low(1e9f), high(-1e9f);
    for (const glm::vec2& v : collider.polygon_vertices) {
        low = glm::min(low, v);
        high = glm::max(high, v);
    }
    return high - low;
}

struct Archetypes : ::testing::Test {
    test::HeadlessGame game;
    // Members are initialised in the order they are declared, so game has to stay above area,
    // whose reference comes from it. GoogleTest builds a new fixture for each test, so no entity
    // carries over.
    Area& area = game.createArea();
};

}  // namespace

// A platform is an immovable box of the size at z -10 that players, drones and
// enemy bullets collide with, without a sprite.
TEST_F(Archetypes, PlatformIsAnImmovableBox) {
    Entity* platform = game::makePlatform(area, {3.0f, -2.0f}, {4.0f, 0.5f});
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->name(), "Platform");
    EXPECT_EQ(platform->transform().localPosition(), glm::vec3(3.0f, -2.0f, -10.0f));
    const RigidBodyComponent* body = platform->getComponent<RigidBodyComponent>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->flags, 0u);
    EXPECT_EQ(body->collide_family, 4u);
    // 11 is 1 + 2 + 8. The last test shows family 1 for the drone and 8 for the players, and both
    // of their masks hold the platform's 4 in turn, so those pairings are stated on both sides.
    EXPECT_EQ(body->collide_against, 11u);
    const ColliderComponent* collider = platform->getComponent<ColliderComponent>();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->type, ColliderType::Polygon);
    ASSERT_EQ(collider->vertexCount, 4u);
    EXPECT_EQ(colliderExtent(*collider), glm::vec2(4.0f, 0.5f));
    // An inverse mass of zero stands for infinite mass in a rigid-body solver: impulses scaled by
    // it change no velocity.
    EXPECT_FLOAT_EQ(collider->invMass, 0.0f);
    EXPECT_FALSE(platform->hasComponent<SpriteComponent>());

    // It does not move when stepped.
    game.step(30);
    EXPECT_EQ(platform->transform().localPosition(), glm::vec3(3.0f, -2.0f, -10.0f));
}

// Buildings 0..4: "Building N", material 11 + N, the kind's scale, placed by
// its top-left corner at z -50; any other kind builds nothing.
TEST_F(Archetypes, BuildingKindsAndTheirRange) {
    const glm::vec2 scales[] = {
        {10.857f, 14.68775f}, {18.865f, 26.257f}, {14.091f, 22.946f}, {17.787f, 30.723f}, {15.862f, 19.558f}};
    const glm::vec2 p(5.0f, 2.0f);
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(kind);
        Entity* building = game::makeBuilding(area, kind, p);
        ASSERT_NE(building, nullptr);
        EXPECT_EQ(building->name(), "Building " + std::to_string(kind));
        const SpriteComponent* sprite = building->getComponent<SpriteComponent>();
        ASSERT_NE(sprite, nullptr);
        EXPECT_TRUE(sprite->material == game::getMaterial(11 + kind));
        EXPECT_EQ(sprite->transform.localScale(), glm::vec3(scales[kind], 1.0f));
        // The sprite is placed by its centre, so the corner p moves half the width right and half
        // the height down. Kind 0 gives x = 5 + 10.857 / 2 = 10.4285 and y = 2 - 14.68775 / 2 =
        // -5.343875.
        EXPECT_NEAR(sprite->transform.localPosition().x, p.x + scales[kind].x / 2.0f, 1e-5f);
        EXPECT_NEAR(sprite->transform.localPosition().y, p.y - scales[kind].y / 2.0f, 1e-5f);
        EXPECT_FLOAT_EQ(sprite->transform.localPosition().z, -50.0f);
    }
    // Taken after the five valid buildings. A builder that created its entity first and then
    // rejected the kind would still return null, but this count would show the leftover.
    const std::size_t before = entityCount(area);
    // 5 is the first value past the range, and -1 would pass a check of the upper bound alone.
    for (int kind : {5, 6, 100, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(game::makeBuilding(area, kind, p), nullptr);
    }
    EXPECT_EQ(entityCount(area), before);
}

// The other builders: names, families, colliders and behaviours.
TEST_F(Archetypes, LevelPiecesTable) {
    struct Case {
        const char* name;
        // The builders take different parameters, so a lambda without captures wraps each call and
        // converts to this plain pointer, which lets one loop treat them alike.
        Entity* (*make)(Area&);
        std::uint32_t family, against;
        ColliderType shape;
        bool trigger;
        float z;
    };
    // All pieces stand at (1, 2), so a row needs to give just the z. The size (3, 1) has unequal
    // sides, so swapping width and height would show in the floating platform's extent below.
    const Case cases[] = {
        {"BarbedWire",
         [](Area& a) {
             return game::makeBarbedWire(a, {1.0f, 2.0f}, {3.0f, 1.0f});
         },
         64, 8, ColliderType::Polygon, true, -10.0f},
        {"Destructable_Wall",
         [](Area& a) {
             return game::makeDestructableWall(a, {1.0f, 2.0f}, {3.0f, 1.0f});
         },
         16, 11, ColliderType::Polygon, false, -10.0f},
        {"Floating_Platform",
         [](Area& a) {
             return game::makeFloatingPlatform(a, {1.0f, 2.0f}, {3.0f, 1.0f});
         },
         4, 11, ColliderType::Polygon, false, -20.0f},
        {"HealthPickup",
         [](Area& a) {
             return game::makeHealthPickup(a, {1.0f, 2.0f});
         },
         32, 8, ColliderType::Circle, true, -12.0f},
        {"HealthPlatform",
         [](Area& a) {
             return game::makeHealthPlatform(a, {1.0f, 2.0f});
         },
         32, 8, ColliderType::Circle, true, -12.0f},
        {"HealthStation",
         [](Area& a) {
             return game::makeHealthStation(a, {1.0f, 2.0f});
         },
         32, 8, ColliderType::Circle, true, -11.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = c.make(area);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->name(), c.name);
        EXPECT_EQ(e->transform().localPosition(), glm::vec3(1.0f, 2.0f, c.z));
        const RigidBodyComponent* body = e->getComponent<RigidBodyComponent>();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->collide_family, c.family);
        EXPECT_EQ(body->collide_against, c.against);
        const ColliderComponent* collider = e->getComponent<ColliderComponent>();
        ASSERT_NE(collider, nullptr);
        EXPECT_EQ(collider->type, c.shape);
        EXPECT_EQ(collider->is_trigger, c.trigger);
        EXPECT_FLOAT_EQ(collider->invMass, 0.0f);
    }
    // The table's entities are all still in the area, and since their names differ none was given
    // a number, so each can be found by the name in its row.
    Entity* wire = area.findEntity("BarbedWire");
    ASSERT_NE(wire->get<game::DamageToPlayer>(), nullptr);
    EXPECT_FLOAT_EQ(wire->get<game::DamageToPlayer>()->damage(), 0.01f);
    EXPECT_FLOAT_EQ(wire->get<game::DamageToPlayer>()->invulnerableDuration(), 0.25f);
    EXPECT_FLOAT_EQ(wire->getComponent<RigidBodyComponent>()->material.staticFriction, 6.0f);
    // The floating platform's collider is smaller than the size asked for: 0.87 of the width and
    // 0.2 of the height, so (3, 1) gives about (2.61, 0.2).
    EXPECT_EQ(colliderExtent(*area.findEntity("Floating_Platform")->getComponent<ColliderComponent>()),
              glm::vec2(0.87f * 3.0f, 0.2f * 1.0f));
    EXPECT_FLOAT_EQ(area.findEntity("HealthPickup")->getComponent<ColliderComponent>()->circle_radius, 0.48f);
    EXPECT_FLOAT_EQ(area.findEntity("HealthPlatform")->getComponent<ColliderComponent>()->circle_radius, 4.0f);
    EXPECT_FLOAT_EQ(area.findEntity("HealthStation")->getComponent<ColliderComponent>()->circle_radius, 2.0f);
    EXPECT_NE(area.findEntity("HealthPickup")->get<game::HealthPickupBehavior>(), nullptr);
    EXPECT_NE(area.findEntity("HealthPlatform")->get<game::HealthPlatformBehavior>(), nullptr);
    EXPECT_NE(area.findEntity("HealthStation")->get<game::HealthStationBehavior>(), nullptr);

    Entity* background = game::makeBackground(area);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->name(), "Background");
    EXPECT_EQ(background->getComponent<SpriteComponent>()->transform.localPosition(), glm::vec3(7.45f, 4.0f, -65.0f));
    Entity* city = game::makeCityBackground(area);
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(city->name(), "City Background");
    EXPECT_EQ(city->getComponent<SpriteComponent>()->transform.localScale(), glm::vec3(98.175f, 46.2f, 1.0f));
}

// The drone, the street light and the players.
TEST_F(Archetypes, DroneLightAndPlayers) {
    Entity* drone = game::makeDrone(area, {4.0f, 3.0f});
    ASSERT_NE(drone, nullptr);
    EXPECT_EQ(drone->name(), "Drone");
    EXPECT_EQ(drone->transform().localPosition(), glm::vec3(4.0f, 3.0f, -1.0f));
    EXPECT_EQ(drone->transform().localScale(), glm::vec3(2.0f, 2.0f, 1.0f));
    ASSERT_EQ(drone->children().size(), 3u);
    const char* childNames[] = {"Eye", "DroneCharged", "EyeCharged"};
    // These are local to the drone. With the drone at z -1 and a z scale of 1, the children come
    // to -0.75, -0.5 and -0.25.
    const float childZ[] = {0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drone->children()[i]->name(), childNames[i]);
        EXPECT_FLOAT_EQ(drone->children()[i]->transform().localPosition().z, childZ[i]);
        EXPECT_TRUE(drone->children()[i]->hasComponent<SpriteComponent>());
    }
    const RigidBodyComponent* droneBody = drone->getComponent<RigidBodyComponent>();
    ASSERT_NE(droneBody, nullptr);
    EXPECT_EQ(droneBody->collide_family, 1u);
    // 28 is 4 + 8 + 16: platforms, players and destructible walls. The drone's own family 1 is not
    // in it.
    EXPECT_EQ(droneBody->collide_against, 28u);
    EXPECT_EQ(droneBody->flags & RigidBodyComponent::ROTATES, 0u);
    EXPECT_EQ(colliderExtent(*drone->getComponent<ColliderComponent>()), glm::vec2(1.2f, 1.9f));
    EXPECT_GT(drone->getComponent<ColliderComponent>()->mass, 0.0f);

    Entity* light = game::makeStreetLight(area, {1.0f, 1.0f});
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->name(), "Street Light");
    ASSERT_EQ(light->children().size(), 1u);
    EXPECT_EQ(light->children()[0]->name(), "Second Light Holder");

    Entity* one = game::makePlayerOne(area);
    Entity* two = game::makePlayerTwo(area);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->name(), "Player One");
    EXPECT_EQ(two->name(), "Player Two");
    // The player builders take no position, so the two starting points are fixed inside them, 3
    // units apart in x.
    EXPECT_EQ(one->transform().localPosition(), glm::vec3(9.0f, 5.0f, -9.0f));
    EXPECT_EQ(two->transform().localPosition(), glm::vec3(6.0f, 5.0f, -9.0f));
    for (Entity* player : {one, two}) {
        SCOPED_TRACE(player->name());
        const RigidBodyComponent* body = player->getComponent<RigidBodyComponent>();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->collide_family, 8u);
        // 87 is 1 + 2 + 4 + 16 + 64, which takes in drones, platforms, destructible walls and
        // barbed wire. The health pieces' 32 is not in it; their own mask of 8 names the players
        // instead.
        EXPECT_EQ(body->collide_against, 87u);
        EXPECT_EQ(body->flags & RigidBodyComponent::ROTATES, 0u);
        EXPECT_NE(player->get<game::PlayerMovement>(), nullptr);
    }
    // The loop above holds what the players share. Friction and collider height are where they
    // differ: 2 against 1, and 2.0 against 1.9.
    EXPECT_FLOAT_EQ(one->getComponent<RigidBodyComponent>()->material.staticFriction, 2.0f);
    EXPECT_FLOAT_EQ(two->getComponent<RigidBodyComponent>()->material.staticFriction, 1.0f);
    EXPECT_EQ(colliderExtent(*one->getComponent<ColliderComponent>()), glm::vec2(1.2f, 2.0f));
    EXPECT_EQ(colliderExtent(*two->getComponent<ColliderComponent>()), glm::vec2(1.2f, 1.9f));
    // Stepped with the rest of the world, nothing breaks.
    game.step(10);
}
