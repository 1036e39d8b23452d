// Bodies stay on their side of static colliders: a small body thrown fast at a
// thin wall stops at it (and touches it, so the contact is reported) instead of
// passing through, and bodies piling up in a closed box all stay inside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_physics_system.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "support/oska_settling_pile.h"

using namespace oska;

namespace {

constexpr float kDt = 0.016f;  // the engine's fixed step

// An engine, one area and the physics step alone.
struct PhysicsScene {
    explicit PhysicsScene(float gravity) { engine.projectSettings().gravity = gravity; }

    void step() {
        physics.onFrameBegin(engine, area);
        physics.onFrameUpdate(engine, area, kDt);
        physics.onFrameEnd(engine, area);
    }

    Engine engine{0, nullptr};
    Area area{&engine.generalAllocator()};
    PhysicsSystem physics;
};

enum class Shape { Circle, Box };
enum class Heading { Straight, Slanting };

// A 0.1 body (circle of radius 0.1, or a 0.2 box), its speed (units per
// second), the wall's thickness, and whether it flies straight at the wall or
// slanting (45 degrees) along it.
using ThrowCase = std::tuple<Shape, float, float, Heading>;

class FastBodyAgainstAWall : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(FastBodyAgainstAWall, StopsAtTheWallOnItsOwnSide) {
    const auto [shape, speed, thickness, heading] = GetParam();
    constexpr float kFace = 2.0f;  // the wall's near face
    constexpr float kHalf = 0.1f;  // the body's half size
    const glm::vec2 direction =
        heading == Heading::Straight ? glm::vec2(1.0f, 0.0f) : glm::vec2(std::sqrt(0.5f), std::sqrt(0.5f));

    // Where a step ends relative to the wall depends on where the body set
    // out: four starts a quarter of a step apart.
    for (int phase = 0; phase < 4; ++phase) {
        SCOPED_TRACE("start " + std::to_string(phase) + " quarter steps back");
        PhysicsScene scene(0.0f);
        Entity* wall = scene.area.createEntity("Wall");
        ASSERT_NE(wall, nullptr);
        wall->transform().setPosition({kFace + thickness * 0.5f, 0.0f, 0.0f});
        auto* wallShape = wall->addComponent<ColliderComponent>(ColliderType::Polygon);
        ASSERT_NE(wallShape, nullptr);
        ASSERT_TRUE(wallShape->setBox(thickness, 40.0f));
        wallShape->computeMass(0.0f);
        auto* wallBody = wall->addComponent<RigidBodyComponent>();
        ASSERT_NE(wallBody, nullptr);
        wallBody->flags = 0;
        wallBody->collide_family = wallBody->collide_against = 1;

        Entity* thrown = scene.area.createEntity("Thrown");
        ASSERT_NE(thrown, nullptr);
        const float back = static_cast<float>(phase) * 0.25f * speed * kDt * direction.x;
        thrown->transform().setPosition({-back, 0.0f, 0.0f});
        auto* collider = thrown->addComponent<ColliderComponent>(shape == Shape::Circle ? ColliderType::Circle
                                                                                        : ColliderType::Polygon);
        ASSERT_NE(collider, nullptr);
        if (shape == Shape::Circle) {
            collider->setRadius(kHalf);
        } else {
            ASSERT_TRUE(collider->setBox(2.0f * kHalf, 2.0f * kHalf));
        }
        collider->computeMass(1.0f);
        auto* body = thrown->addComponent<RigidBodyComponent>();
        ASSERT_NE(body, nullptr);
        body->flags = 0;  // neither falls nor turns: the box meets the wall face on
        body->collide_family = body->collide_against = 1;
        ASSERT_TRUE(body->setVelocity(direction * speed));

        // Enough steps to reach the wall at the lowest speed.
        bool touched = false;
        float nearest = -1e9f;  // the body's right edge nearest the wall
        for (int i = 0; i < 40; ++i) {
            scene.step();
            const float centre = thrown->transform().worldPosition().x;
            ASSERT_LT(centre, kFace) << "step " << i << ": the body went through the wall";
            // Resting overlap is allowed; sinking by half the body's half size is not.
            EXPECT_LT(centre + kHalf, kFace + kHalf * 0.5f) << "step " << i << ": the body sank into the wall";
            nearest = std::max(nearest, centre + kHalf);
            // The only pair there is: the body and the wall.
            touched = touched || !scene.physics.previousPairs.empty();
        }
        EXPECT_GT(nearest, kFace - 0.05f) << "the body was stopped short of the wall";
        EXPECT_TRUE(touched) << "the body never touched the wall: no contact was reported";
        EXPECT_LT(body->velocity.x, 0.01f * speed) << "the body still heads into the wall";
    }
}

std::string throwName(const ::testing::TestParamInfo<ThrowCase>& info) {
    const auto [shape, speed, thickness, heading] = info.param;
    return std::string(shape == Shape::Circle ? "Circle" : "Box") + "At" + std::to_string(int(speed)) + "Against" +
           (thickness < 0.2f ? "Thin" : "Thick") + "Wall" + (heading == Heading::Straight ? "Straight" : "Slanting");
}

INSTANTIATE_TEST_SUITE_P(ThinAndThickWalls, FastBodyAgainstAWall,
                         ::testing::Combine(::testing::Values(Shape::Circle, Shape::Box),
                                            ::testing::Values(20.0f, 80.0f, 320.0f), ::testing::Values(0.1f, 0.5f),
                                            ::testing::Values(Heading::Straight, Heading::Slanting)),
                         throwName);

// Bodies dropped into a closed box pile up and settle with every one inside.
class SettlingPileInABox : public ::testing::TestWithParam<int> {};

TEST_P(SettlingPileInABox, KeepsEveryBodyInside) {
    const test::SettlingPile pile(GetParam());
    PhysicsScene scene(25.0f);  // the game's gravity, y downwards
    ASSERT_TRUE(pile.build(scene.area));
    for (int i = 0; i < 300; ++i) scene.step();  // 4.8 s: dropped, piled and settled
    EXPECT_EQ(pile.countOutside(scene.area), 0);
}

INSTANTIATE_TEST_SUITE_P(Bodies, SettlingPileInABox, ::testing::Values(500, 2000));

}  // namespace
