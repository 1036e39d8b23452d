#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/behaviors/ks_beam.h"
#include "game/ks_collision_families.h"
#include "support/oska_headless_game.h"

using namespace oska;
using game::BeamWeapon;
namespace gfx = oska::gfx;

namespace {

constexpr std::uint32_t kPlatformFamily = game::PLATFORM_FAMILY;
constexpr std::uint32_t kPlayerFamily = game::PLAYER_FAMILY;

struct BeamWeaponTest : ::testing::Test {
    BeamWeaponTest() {
        camera().clearShakes();
        particles().worldEffects.clear();
    }

    CameraMovementSystem& camera() { return *game.engine().getSystem<CameraMovementSystem>(); }
    ParticleRendererSystem& particles() { return *game.engine().getSystem<ParticleRendererSystem>(); }

    // A static unit box centred on `at` with a combat component.
    Entity* target(const char* name, glm::vec2 at, std::uint32_t family) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0.0f});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        c->setBox(1.0f, 1.0f);
        c->computeMass(0.0f);
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = family;
        body->flags = 0;
        e->addComponent<CombatComponent>();
        return e;
    }
    // A beam at the origin pointing along +x, whose owner attacks with 15.
    BeamWeapon* gunner() {
        Entity* e = area.createEntity("Gunner");
        e->addComponent<CombatComponent>()->attack_amt = 15.0f;
        BeamWeapon* beam = e->add<BeamWeapon>();
        beam->setDirection({1.0f, 0.0f});
        return beam;
    }
    static float health(Entity* e) { return e->getComponent<CombatComponent>()->targetHealth; }

    test::HeadlessGame game;
    Area& area = game.createArea();
};

}  // namespace

TEST_F(BeamWeaponTest, FireKeepsTheLongestDurationAndTheLatestDirection) {
    BeamWeapon* beam = gunner();
    EXPECT_EQ(beam->flags(), FRAME_HOOKS | NO_THROTTLE);
    EXPECT_EQ(beam->getUpdateFrequency(), 0);
    beam->fire({3.0f, 4.0f}, 0.5f);
    EXPECT_FLOAT_EQ(beam->fireTime(), 0.5f);
    EXPECT_NEAR(beam->direction().x, 0.6f, 1e-6f);
    EXPECT_NEAR(beam->direction().y, 0.8f, 1e-6f);
    beam->fire({1.0f, 0.0f}, 0.2f);
    EXPECT_FLOAT_EQ(beam->fireTime(), 0.5f);
    EXPECT_EQ(beam->direction(), glm::vec2(1.0f, 0.0f));
    beam->fireAtAngle(3.14159265f / 2.0f, 0.7f);
    EXPECT_FLOAT_EQ(beam->fireTime(), 0.7f);
    EXPECT_NEAR(beam->direction().x, 0.0f, 1e-6f);
    EXPECT_NEAR(beam->direction().y, 1.0f, 1e-6f);
    // A zero direction stays zero, never NaN, and the beam then hits nothing.
    beam->fire({0.0f, 0.0f}, 0.1f);
    EXPECT_EQ(beam->direction(), glm::vec2(0.0f));
}

// Live for every update that starts with fire time left: 0.05 s lasts four
// 16 ms steps (0.05, 0.034, 0.018, 0.002); a force-fire beam never stops.
TEST_F(BeamWeaponTest, FiringIsATimer) {
    BeamWeapon* beam = gunner();
    beam->setCollide(0);
    beam->fire({1.0f, 0.0f}, 0.05f);
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        game.step();
        EXPECT_EQ(beam->currentLength(), step <= 4 ? 10.0f : 0.0f);
    }
    EXPECT_EQ(beam->fireTime(), 0.0f);

    beam->setForceFire(true);
    game.step(20);
    EXPECT_EQ(beam->currentLength(), 10.0f);
    EXPECT_EQ(beam->fireTime(), 0.0f);
}

// The ray stops at the nearest body in the mask; each hit step deals
// attack x dt, which the minimum-damage rule raises to 1, shakes the screen
// and sprays an impact effect.
TEST_F(BeamWeaponTest, TheBeamHurtsTheNearestBodyInItsMask) {
    Entity* ghost = target("Ghost", {1.5f, 0.0f}, kPlayerFamily);
    Entity* nearWall = target("Near", {3.0f, 0.0f}, kPlatformFamily);
    Entity* farWall = target("Far", {6.0f, 0.0f}, kPlatformFamily);
    BeamWeapon* beam = gunner();
    game.step();  // the bodies take their places

    beam->setForceFire(true);
    game.step(10);
    EXPECT_NEAR(beam->currentLength(), 2.5f, 1e-4f);
    EXPECT_FLOAT_EQ(health(nearWall), 90.0f);
    EXPECT_FLOAT_EQ(health(ghost), 100.0f);
    EXPECT_FLOAT_EQ(health(farWall), 100.0f);
    ASSERT_FALSE(camera().shakes.empty());
    EXPECT_FLOAT_EQ(camera().shakes.back().duration, 0.1f);
    EXPECT_NEAR(camera().shakes.back().magnitude, 0.016f * 0.1f, 1e-7f);
    ASSERT_FALSE(particles().worldEffects.empty());
    const ParticleEffectInstance& effect = particles().worldEffects.back();
    EXPECT_NEAR(effect.position.x, 2.49f, 1e-4f);
    EXPECT_NEAR(effect.position.y, 0.0f, 1e-5f);
    EXPECT_TRUE(effect.finishParticles);

    // Without its own combat the beam still stops and sprays, but hurts and
    // shakes nothing.
    beam->owner()->removeComponent<CombatComponent>();
    camera().clearShakes();
    const std::size_t effects = particles().worldEffects.size();
    game.step(3);
    EXPECT_FLOAT_EQ(health(nearWall), 90.0f);
    EXPECT_TRUE(camera().shakes.empty());
    EXPECT_GT(particles().worldEffects.size(), effects);
    EXPECT_NEAR(beam->currentLength(), 2.5f, 1e-4f);
}

// While the game is paused the systems step with dt 0: a firing beam keeps
// its fire time and is still cast and drawn, but hurts nobody, shakes nothing
// and sprays nothing.
TEST_F(BeamWeaponTest, APausedBeamHurtsNobody) {
    Entity* wall = target("Wall", {3.0f, 0.0f}, kPlatformFamily);
    BeamWeapon* forced = gunner();
    forced->setForceFire(true);
    Entity* other = area.createEntity("Timed Gunner");
    other->addComponent<CombatComponent>();
    BeamWeapon* timed = other->add<BeamWeapon>();
    game.step();

    const float before = health(wall);  // the forced beam hit once already
    game.engine().setPendingMode(MODE_PAUSED);
    timed->fire({1.0f, 0.0f}, 0.5f);
    const std::size_t effects = particles().worldEffects.size();
    camera().clearShakes();
    game.step(5);
    ASSERT_EQ(game.engine().getMode(), MODE_PAUSED);
    EXPECT_FLOAT_EQ(health(wall), before);
    EXPECT_TRUE(camera().shakes.empty());
    EXPECT_EQ(particles().worldEffects.size(), effects);
    EXPECT_NEAR(forced->currentLength(), 2.5f, 1e-4f);
    EXPECT_NEAR(timed->currentLength(), 2.5f, 1e-4f);
    EXPECT_FLOAT_EQ(timed->fireTime(), 0.5f);

    // Playing again, the hits count.
    game.engine().setPendingMode(MODE_PLAYING);
    game.step();
    EXPECT_FLOAT_EQ(health(wall), before - 2.0f);
}

// Data and code start differently: a beam made by name from an empty object
// reaches 20 and hits nothing (mask 0); one made in code reaches 10 and stops
// at platforms.
TEST_F(BeamWeaponTest, DataDefaultsDifferFromTheConstructor) {
    Entity* wall = target("Wall", {0.0f, 3.0f}, kPlatformFamily);
    Entity* fromData = area.createEntity("From Data");
    JsonValue empty;
    empty.setObject();
    game.engine().getSystem<BehaviorSystem>()->createBehavior("Beam Weapon", *fromData, empty, false);
    BeamWeapon* loaded = fromData->get<BeamWeapon>();
    ASSERT_NE(loaded, nullptr);
    Entity* inCode = area.createEntity("In Code");
    BeamWeapon* built = inCode->add<BeamWeapon>();

    struct Expected {
        BeamWeapon* beam;
        float range;
        std::uint32_t collide;
    };
    for (const Expected& e : {Expected{loaded, 20.0f, 0u}, Expected{built, 10.0f, 4u}}) {
        SCOPED_TRACE(e.range);
        EXPECT_EQ(e.beam->range(), e.range);
        EXPECT_EQ(e.beam->collide(), e.collide);
        EXPECT_EQ(e.beam->direction(), glm::vec2(0.0f, 1.0f));
        EXPECT_EQ(e.beam->offset(), glm::vec3(0.0f));
        EXPECT_FLOAT_EQ(e.beam->width(), 0.033f);
        EXPECT_EQ(e.beam->color(), Color(6.0f, 1.0f, 1.0f, 0.5f));
        EXPECT_FLOAT_EQ(e.beam->shakeDuration(), 0.1f);
        EXPECT_FLOAT_EQ(e.beam->shakeMagnitude(), 0.1f);
        EXPECT_FALSE(e.beam->forceFire());
        EXPECT_EQ(e.beam->fireTime(), 0.0f);
    }

    game.step();
    loaded->fire({0.0f, 1.0f}, 1.0f);
    built->fire({0.0f, 1.0f}, 1.0f);
    game.step();
    EXPECT_EQ(loaded->currentLength(), 20.0f);
    EXPECT_NEAR(built->currentLength(), 2.5f, 1e-4f);
    (void)wall;

    // A direction read from data is made a unit vector; a zero one stays zero.
    struct DirectionCase {
        const char* json;
        glm::vec2 expected;
    };
    for (const DirectionCase& c : {DirectionCase{R"({"direction": {"x": 3, "y": 4}})", {0.6f, 0.8f}},
                                   DirectionCase{R"({"direction": {"x": 0, "y": 0}})", {0.0f, 0.0f}}}) {
        SCOPED_TRACE(c.json);
        Entity* e = area.createEntity("Directed");
        JsonValue data;
        ASSERT_TRUE(JsonValue::parse(data, c.json));
        game.engine().getSystem<BehaviorSystem>()->createBehavior("Beam Weapon", *e, data, false);
        ASSERT_NE(e->get<BeamWeapon>(), nullptr);
        EXPECT_NEAR(e->get<BeamWeapon>()->direction().x, c.expected.x, 1e-6f);
        EXPECT_NEAR(e->get<BeamWeapon>()->direction().y, c.expected.y, 1e-6f);
        e->get<BeamWeapon>()->setForceFire(true);
        e->get<BeamWeapon>()->onUpdate(0.016f);
        EXPECT_TRUE(std::isfinite(e->get<BeamWeapon>()->currentLength()));
    }
}

// The beam is drawn as one thick line in its colour from its origin to where
// it stopped, and not at all once it has stopped firing.
TEST_F(BeamWeaponTest, TheBeamIsDrawnAsAThickLineToWhereItStopped) {
    target("Wall", {3.0f, 1.0f}, kPlatformFamily);
    BeamWeapon* beam = gunner();
    beam->owner()->transform().setPosition({0.0f, 1.0f, 0.0f});
    beam->setOffset({0.0f, 0.0f, 0.0f});
    game.step();
    beam->fire({1.0f, 0.0f}, 0.01f);
    game.step();
    ASSERT_NEAR(beam->currentLength(), 2.5f, 1e-4f);

    // The headless engine has no drawing materials of its own.
    game.engine().graphics().createMaterials();
    gfx::beginFrame();
    gfx::endRenderPass();
    beam->onFrameEnd();
    ASSERT_FALSE(gfx::renderPasses().empty());
    const gfx::RenderPass& pass = gfx::renderPasses().back();
    ASSERT_EQ(pass.commands.size(), 1u);
    ASSERT_EQ(pass.commands[0].kind, gfx::CMD_QUAD);
    const auto& quad = pass.commands[0].quad;
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int k = 0; k < 4; ++k) {
        minX = std::min(minX, quad.positions[k][0]);
        maxX = std::max(maxX, quad.positions[k][0]);
        minY = std::min(minY, quad.positions[k][1]);
        maxY = std::max(maxY, quad.positions[k][1]);
    }
    EXPECT_NEAR(minX, 0.0f, 1e-5f);
    EXPECT_NEAR(maxX, 2.5f, 1e-4f);
    EXPECT_NEAR(minY, 1.0f - 0.0165f, 1e-5f);
    EXPECT_NEAR(maxY, 1.0f + 0.0165f, 1e-5f);
    EXPECT_EQ(quad.colors[0][0], 6.0f);
    EXPECT_EQ(quad.colors[0][3], 0.5f);

    // The fire time ran out: the next update finds no beam, nothing is drawn.
    game.step();
    EXPECT_EQ(beam->currentLength(), 0.0f);
    gfx::beginFrame();
    gfx::endRenderPass();
    const std::size_t passes = gfx::renderPasses().size();
    beam->onFrameEnd();
    EXPECT_EQ(gfx::renderPasses().size(), passes);
}
