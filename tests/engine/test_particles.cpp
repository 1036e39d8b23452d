// Particles: the effect-file reader's value rules, the per-emitter simulation
// with a seeded generator and a fake collision ray, culling, the recorded
// quads, and the one-shot effects of the particle renderer.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/graphics/oska_texture.h"
#include "support/oska_asset_test_support.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// The fixed step of the simulation tests, 60 to the second, so durations can be reasoned about as
// step counts.
constexpr float kStep = 1.0f / 60.0f;

JsonValue parseJson(const std::string& text) {
    JsonValue value;
    JsonValue::parse(value, text);
    return value;
}

// Gives each test a running headless game, one area and a material, with two ways to drive the
// particle system. run() steps a free-standing emitter directly, without an entity or culling,
// while update() goes through the system's frame update and sees only components in the area. The
// game is declared before the area reference because the area is created from it.
struct Particles : ::testing::Test {
    Particles() : area(game.createArea()) {
        // A fixed seed repeats the same random sequence in each test, whatever ran before it.
        seedParticleRandom(1234);
        particleBudget = kDefaultParticleBudget;
        texture = assets.texture(false, "particle texture");
        material = assets.material(TEXTURED, ALPHA_BLENDING, texture, "particle material");
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        system().highQuality = true;
    }
    // The particle budget is a global that outlives the fixture, so it is put back here for later
    // tests. The ray function is emptied and the system shut down before the entities are cleared,
    // while the game still exists.
    ~Particles() override {
        particleBudget = kDefaultParticleBudget;
        system().setRaycast({});
        system().onDeInitialize(game.engine());
        area.clearEntities();
    }
    ParticleRendererSystem& system() { return *game.engine().getSystem<ParticleRendererSystem>(); }

    // An emitter of `count` particles living exactly `life` seconds.
    ParticleEmitterComponent emitter(std::uint32_t count = 100, float life = 2.0f) {
        ParticleEmitterComponent e;
        // Without a material, stepping leaves an emitter untouched, so tests that expect particles
        // need this set.
        e.material = material;
        e.max_particles = count;
        // Equal limits take the randomness out of the lifetimes, which makes the birth rate and
        // the time of death predictable.
        e.min_lifetime = e.max_lifetime = life;
        return e;
    }
    void run(ParticleEmitterComponent& e, float seconds, glm::vec3 at = glm::vec3(0.0f)) {
        // Rounds to whole steps instead of truncating, because a quotient such as 1.0f / kStep may
        // land just below 60. A duration of kStep gives exactly one step.
        const int steps = static_cast<int>(std::lround(seconds / kStep));
        for (int i = 0; i < steps; ++i) system().stepEmitter(e, at, kStep, nullptr);
    }
    // Records one update of the system into fresh passes.
    void update(float dt = kStep) {
        gfx::beginFrame();
        system().onFrameUpdate(game.engine(), area, dt);
    }
    // Gathers commands of one kind from every pass with the scene pass name. The pointers refer to
    // the current frame's passes, so tests call this again after each update().
    std::vector<const gfx::Command*> sceneCommands(std::uint32_t kind) {
        std::vector<const gfx::Command*> found;
        for (const gfx::RenderPass& p : gfx::renderPasses()) {
            if (p.name != SpriteRendererSystem::kScenePass) continue;
            for (const auto& c : p.commands) {
                if (c.kind == kind) found.push_back(&c);
            }
        }
        return found;
    }

    test::TestAssets assets;
    test::HeadlessGame game;
    Area& area;
    AssetHandle<Texture2D> texture;
    AssetHandle<RenderMaterial2> material;
};

}  // namespace

// ---- effect files ----------------------------------------------------------------

TEST(ParticleEffectFile, ValuesOfAnotherKind) {
    // Each case pairs a snippet of JSON with a predicate, since the members compared differ in
    // type from case to case.
    struct Case {
        const char* json;
        std::function<bool(const ParticleEmitterComponent&)> check;
    };
    const Case cases[] = {
        {R"({})", [](const auto& e) {
             return e.max_particles == 100 && e.spawnShape == ParticleEmitterSpawnShape::POINT &&
                    e.min_lifetime == 1.0f && e.max_lifetime == 2.0f && e.start_size == glm::vec2(0.1f) &&
                    e.start_color == Color(1, 1, 1, 1) && !e.material.isLoaded();
         }},
        {R"({"max_bounces": -2.7})", [](const auto& e) { return e.max_bounces == -2; }},
        {R"({"max_particles": 120.9})", [](const auto& e) { return e.max_particles == 120u; }},
        // A value of another kind leaves the member as it was.
        {R"({"flags": true})", [](const auto& e) { return e.flags == ParticleEmitterComponent().flags; }},
        {R"({"motion": "SPIRAL"})", [](const auto& e) { return e.motion == ParticleEmitterMotion::CIRCULAR; }},
        {R"({"motion": 2})", [](const auto& e) { return e.motion == ParticleEmitterMotion::CIRCULAR; }},
        {R"({"motion": "VORTEX"})", [](const auto& e) { return e.motion == ParticleEmitterMotion::VORTEX; }},
        {R"({"mask_layers": "Default"})",
         [](const auto& e) { return e.mask_layers == ParticleEmitterComponent().mask_layers; }},
        {R"({"isPlaying": 1})", [](const auto& e) { return e.isPlaying == ParticleEmitterComponent().isPlaying; }},
        {R"({"v_drag": "fast"})", [](const auto& e) { return e.v_drag == 3.0f; }},
        {R"({"direction": 3})", [](const auto& e) { return e.direction == glm::vec2(4, 5); }},
        {R"({"direction": {"y": 9}})", [](const auto& e) { return e.direction == glm::vec2(4, 9); }},
    };
    for (const Case& c : cases) {
        ParticleEmitterComponent e;
        // These presets let a case tell "left as it was" from "reset to the default". With
        // direction at (4, 5), the object {"y": 9} must give (4, 9), so keys missing from a vector
        // keep their old values too.
        e.motion = ParticleEmitterMotion::CIRCULAR;
        e.direction = glm::vec2(4, 5);
        e.v_drag = 3.0f;
        readJsonMembers(e, parseJson(c.json));
        EXPECT_TRUE(c.check(e)) << c.json;
    }
}

// ---- spawning ------------------------------------------------------------------------

TEST_F(Particles, SpawnRateFillsTheEmitterOverOneLife) {
    struct Case {
        float spawnSpeed;
        bool instantly;
        float before;  // seconds after which it is not yet full
        float full;    // seconds after which it is
    };
    const Case cases[] = {{1.0f, false, 1.9f, 2.0f}, {2.0f, false, 0.9f, 1.0f}, {1.0f, true, 0.0f, kStep}};
    for (const Case& c : cases) {
        ParticleEmitterComponent e = emitter();
        e.spawnSpeed = c.spawnSpeed;
        e.populate_instantly = c.instantly;
        // A new emitter already holds 100 default records before its first step, so a "not yet
        // full" check with no steps run would fail in the instant case.
        if (c.before > 0.0f) {
            run(e, c.before);
            EXPECT_LT(e.particles.size(), 100u) << c.spawnSpeed;
        }
        // For the first case this is 0.1 s plus half a step, about 6.5 steps, which run() rounds
        // to 7 after the 114 already taken.
        run(e, c.full - c.before + kStep / 2);  // one step more absorbs rounding of the sum
        EXPECT_EQ(e.particles.size(), 100u) << c.spawnSpeed;
        // Dying particles are born again in the next step: the count holds.
        run(e, 1.0f);
        EXPECT_EQ(e.particles.size(), 100u) << c.spawnSpeed;
    }
}

TEST_F(Particles, BudgetCapsEveryEmitter) {
    // Lowers the global budget; the fixture's destructor restores it.
    particleBudget = kLowParticleBudget;
    ParticleEmitterComponent e = emitter(3000, 1.0f);
    e.populate_instantly = true;
    run(e, 3 * kStep);
    // The emitter asks for 3000 but may hold only 1365 under the low budget. Three steps cover
    // 0.05 s of a 1 s life, so no death disturbs the count.
    EXPECT_EQ(e.particles.size(), 1365u);
    EXPECT_FLOAT_EQ(e.aliveCount, 1365.0f);
}

TEST_F(Particles, NotSpawningRemovesEachParticleAsItDies) {
    ParticleEmitterComponent e = emitter(20, 1.0f);
    // Lives between 0.5 and 1 s spread the deaths over many steps, so removal is checked particle
    // by particle and not as one batch.
    e.min_lifetime = 0.5f;
    e.populate_instantly = true;
    run(e, kStep);
    ASSERT_EQ(e.particles.size(), 20u);
    e.not_spawning = true;
    // 90 steps make 1.5 s, longer than the longest life, so the emitter has to be empty
    // afterwards.
    for (int i = 0; i < 90; ++i) {
        // The records the step visits are the first aliveCount ones.
        const float before = e.aliveCount;
        std::size_t dead = 0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(before) && k < e.particles.size(); ++k) {
            // A particle whose life ran out in the previous step is still in the list at this
            // point; the coming step removes it. Counting these beforehand predicts the exact drop
            // in aliveCount, and a new birth would spoil the match.
            dead += e.particles[k].life <= 0.0f;
        }
        run(e, kStep);
        EXPECT_FLOAT_EQ(e.aliveCount, before - static_cast<float>(dead)) << "step " << i;
    }
    EXPECT_TRUE(e.particles.empty());
}

TEST_F(Particles, FrozenEmitterKeepsItsParticlesAndStillDraws) {
    ParticleEmitterComponent e = emitter(10, 5.0f);
    e.direction = glm::vec2(1, 0);
    run(e, 1.0f);
    const std::size_t count = e.particles.size();
    ASSERT_GT(count, 0u);
    const glm::vec3 where = e.particles[0].position;
    e.isPlaying = false;
    run(e, 1.0f);
    // Zeroed so that the check below counts only the particles drawn by the one frozen step, not
    // those of the steps before.
    system().numParticles = 0;
    gfx::beginFrame();
    // run() calls the emitter step directly and bypasses the frame update, so the test opens the
    // pass that the quads are recorded into and that sceneCommands() searches.
    gfx::beginRenderPass(SpriteRendererSystem::kScenePass, 0x55);
    run(e, kStep);
    gfx::endRenderPass();
    EXPECT_EQ(e.particles.size(), count);
    EXPECT_EQ(e.particles[0].position, where);
    EXPECT_EQ(system().numParticles, count);
    EXPECT_FALSE(sceneCommands(gfx::CMD_QUAD_LIST).empty());

    // Not playing from its creation: the default records are cut to none.
    ParticleEmitterComponent idle = emitter(10, 5.0f);
    idle.isPlaying = false;
    gfx::beginFrame();
    gfx::beginRenderPass(SpriteRendererSystem::kScenePass, 0x55);
    run(idle, kStep);
    gfx::endRenderPass();
    EXPECT_TRUE(idle.particles.empty());
    EXPECT_TRUE(sceneCommands(gfx::CMD_QUAD_LIST).empty());
}

TEST_F(Particles, WithoutMaterialNothingHappens) {
    // Built directly instead of through emitter(), which would have set a material.
    ParticleEmitterComponent e;
    run(e, 1.0f);
    EXPECT_EQ(e.particles.size(), 100u);  // the constructor's records, untouched
    EXPECT_EQ(e.aliveCount, 0.0f);
    EXPECT_EQ(system().numParticles, 0u);
}

// ---- motion ----------------------------------------------------------------------------

TEST_F(Particles, VortexFromAPointStaysFinite) {
    ParticleEmitterComponent e = emitter(10, 1.0f);
    e.motion = ParticleEmitterMotion::VORTEX;
    e.direction = glm::vec2(1, 1);
    e.acceleration = glm::vec2(3, 3);
    run(e, 0.5f, glm::vec3(2, 2, 0));
    ASSERT_FALSE(e.particles.empty());
    for (const Particle& p : e.particles) {
        EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y)) << p.position.x;
        EXPECT_TRUE(std::isfinite(p.velocity.x) && std::isfinite(p.velocity.y));
    }
}

TEST_F(Particles, LinearMotionWithDragAndAcceleration) {
    ParticleEmitterComponent e = emitter(1, 10.0f);
    e.spawnSpeed = 600.0f;  // the one particle is born in the first step
    e.direction = glm::vec2(2, 0);
    e.acceleration = glm::vec2(0, 10);
    // One step of 0.1 s: x goes from 1 to 1 + 2 * 0.1 = 1.2, and life from 10 to 9.9. The
    // acceleration makes the y velocity 10 * 0.1 = 1, yet y stays at 1 because the position moves
    // with the velocity from before the acceleration.
    system().stepEmitter(e, glm::vec3(1, 1, 0), 0.1f, nullptr);
    ASSERT_EQ(e.particles.size(), 1u);
    const Particle& p = e.particles[0];
    EXPECT_NEAR(p.position.x, 1.2f, 1e-5f);
    EXPECT_NEAR(p.position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(p.velocity.y, 1.0f, 1e-5f);
    EXPECT_NEAR(p.life, 9.9f, 1e-5f);
}

// A wall at x = 1 facing -x.
bool wallAtOne(Area*, glm::vec2 from, glm::vec2 dir, float length, std::uint32_t, ParticleRayHit& hit) {
    if (dir.x <= 0.0f) return false;
    const float distance = (1.0f - from.x) / dir.x;
    if (distance < 0.0f || distance > length) return false;
    hit.distance = distance;
    hit.normal = glm::vec2(-1, 0);
    return true;
}

TEST_F(Particles, CollisionResponse) {
    // Starting at 0.5 with speed 10, a particle travels 1 in the 0.1 s step: 0.5 to the wall and
    // 0.5 beyond it. A bounce uses up the rest of the travel on the way back and leaves 98 percent
    // of the speed, hence -9.8. When the bouncing ends, the particle stays at the wall for that
    // step, and without a bounce or at low quality it reaches 1.5.
    struct Case {
        const char* name;
        std::int32_t maxBounces;
        float minV;
        bool stick;
        bool highQuality;
        bool colliding;     // after the step
        float x;            // position after the step
        glm::vec2 velocity;
    };
    const Case cases[] = {
        // Bounces back: 0.5 to the wall, then the rest of the travel back.
        {"unlimited bounces", -1, 0.00001f, true, true, true, 0.5f - 0.00001f, {-9.8f, 0}},
        // The first hit ends the bouncing; sticking keeps only the (zero) speed along the wall.
        {"no bounces", 0, 0.00001f, true, true, false, 1.0f, {0, 0}},
        {"no bounces, not sticking", 0, 0.00001f, false, true, false, 1.0f, {-9.8f, 0}},
        {"slower than min_v", -1, 20.0f, false, true, false, 1.0f, {-9.8f, 0}},
        {"one bounce left", 1, 0.00001f, true, true, true, 0.5f - 0.00001f, {-9.8f, 0}},
        // At low quality particles pass through walls.
        {"low quality", -1, 0.00001f, true, false, true, 1.5f, {10, 0}},
    };
    system().setRaycast(&wallAtOne);
    for (const Case& c : cases) {
        system().highQuality = c.highQuality;
        ParticleEmitterComponent e = emitter(1, 10.0f);
        // One particle per 10 s of life times 100 is 10 births a second, so the 0.1 s step yields
        // exactly the one particle.
        e.spawnSpeed = 100.0f;
        e.direction = glm::vec2(10, 0);
        e.phys_particles = true;
        e.max_bounces = c.maxBounces;
        e.min_v = c.minV;
        e.stick_to_surface = c.stick;
        system().stepEmitter(e, glm::vec3(0.5f, 0, 0), 0.1f, nullptr);
        ASSERT_EQ(e.particles.size(), 1u) << c.name;
        const Particle& p = e.particles[0];
        EXPECT_EQ(p.colliding, c.colliding) << c.name;
        EXPECT_NEAR(p.position.x, c.x, 1e-4f) << c.name;
        EXPECT_NEAR(p.velocity.x, c.velocity.x, 1e-4f) << c.name;
        EXPECT_NEAR(p.velocity.y, c.velocity.y, 1e-4f) << c.name;
        // Only a limited emitter counts its bounces down, and only when the ray is used. A limit
        // of 0 therefore ends at -1 after its first hit.
        if (c.maxBounces >= 0 && c.highQuality) {
            EXPECT_EQ(p.bouncesLeft, c.maxBounces - 1) << c.name;
        }
    }
}

TEST_F(Particles, ParticleThatLeftCollisionTakesItsColour) {
    system().setRaycast(&wallAtOne);
    ParticleEmitterComponent e = emitter(1, 10.0f);
    e.spawnSpeed = 100.0f;
    e.direction = glm::vec2(10, 0);
    e.phys_particles = true;
    e.max_bounces = 0;
    e.stick_to_surface = false;
    e.set_clr_after_phys = true;
    e.clr_after_phys = Color(1, 0, 0, 1);
    // With no colour effect, the particle's colour comes from the setting under test and not from
    // a change over its life.
    e.effect = ColorEffects::NOEFFECT;
    // The first step ends the collision at x = 1 with a velocity of -9.8. The colour is checked
    // after the second step, which also carries the particle 9.8 * 0.1 = 0.98 back from the wall.
    system().stepEmitter(e, glm::vec3(0.5f, 0, 0), 0.1f, nullptr);
    ASSERT_FALSE(e.particles[0].colliding);
    system().stepEmitter(e, glm::vec3(0.5f, 0, 0), 0.1f, nullptr);
    EXPECT_EQ(e.particles[0].color, Color(1, 0, 0, 1));
    EXPECT_NEAR(e.particles[0].position.x, 1.0f - 0.98f, 1e-4f);  // moves freely away from the wall
}

// ---- culling --------------------------------------------------------------------------

TEST_F(Particles, ReachPerSpawnShape) {
    // The margin around the shape is speed times longest life plus size: 1 * 2 + 0.1 = 2.1 on x
    // and 2 * 2 + 0.1 = 4.1 on y. To it comes the shape's own extent: nothing for a point, a
    // radius of 3 for the circle (the larger of 1 and 3), and half of 4 and 2 for the rectangle.
    struct Case {
        ParticleEmitterSpawnShape shape;
        float width, height;
        Rect2f expected;  // around (10, 20) with direction (1, 2), lives of 2 s, size 0.1
    };
    const Case cases[] = {
        {ParticleEmitterSpawnShape::POINT, 0, 0, Rect2f(10 - 2.1f, 20 - 4.1f, 10 + 2.1f, 20 + 4.1f)},
        {ParticleEmitterSpawnShape::CIRCLE, 1, 3, Rect2f(7 - 2.1f, 17 - 4.1f, 13 + 2.1f, 23 + 4.1f)},
        {ParticleEmitterSpawnShape::RECTANGLE, 4, 2, Rect2f(8 - 2.1f, 19 - 4.1f, 12 + 2.1f, 21 + 4.1f)},
        // Spiral: R = max(|1 * e^(2π * 0 + 0)|, |1 * e^0|) = 1.
        {ParticleEmitterSpawnShape::ANIMATED_SPIRAL, 1, 0, Rect2f(9 - 2.1f, 19 - 4.1f, 11 + 2.1f, 21 + 4.1f)},
    };
    for (const Case& c : cases) {
        ParticleEmitterComponent e = emitter();
        e.spawnShape = c.shape;
        e.width = c.width;
        e.height = c.height;
        e.direction = glm::vec2(1, 2);
        // A static function of the emitter's settings and position, so no particles have to exist
        // and no step is run.
        const Rect2f r = ParticleRendererSystem::emitterReach(e, glm::vec3(10, 20, 0));
        EXPECT_NEAR(r.x0, c.expected.x0, 1e-4f) << static_cast<int>(c.shape);
        EXPECT_NEAR(r.y0, c.expected.y0, 1e-4f) << static_cast<int>(c.shape);
        EXPECT_NEAR(r.x1, c.expected.x1, 1e-4f) << static_cast<int>(c.shape);
        EXPECT_NEAR(r.y1, c.expected.y1, 1e-4f) << static_cast<int>(c.shape);
    }
}

TEST_F(Particles, FarEmittersAreCulledUnlessVortexOrColliding) {
    auto add = [&](const char* name, glm::vec3 at) {
        Entity* entity = area.createEntity(name);
        entity->transform().setPosition(at);
        ParticleEmitterComponent* e = entity->addComponent<ParticleEmitterComponent>();
        e->material = material;
        return e;
    };
    ParticleEmitterComponent* near = add("near", {4, 4, 0});
    ParticleEmitterComponent* far = add("far", {500, 500, 0});
    ParticleEmitterComponent* vortex = add("vortex", {500, 500, 0});
    vortex->motion = ParticleEmitterMotion::VORTEX;
    ParticleEmitterComponent* physical = add("physical", {500, 500, 0});
    physical->phys_particles = true;
    update();
    // Of the three emitters at (500, 500) only the plain one is skipped; the vortex and the
    // colliding one go on simulating out of view.
    EXPECT_EQ(system().numCulledEmitters, 1u);
    EXPECT_GT(near->aliveCount, 0.0f);
    EXPECT_EQ(far->aliveCount, 0.0f);
    EXPECT_EQ(far->particles.size(), 100u);  // left unchanged
    EXPECT_GT(vortex->aliveCount, 0.0f);
    EXPECT_GT(physical->aliveCount, 0.0f);
}

// ---- drawing ---------------------------------------------------------------------------

TEST_F(Particles, QuadCornersTurnAndMirror) {
    ParticleEmitterComponent e;
    Particle p;
    p.position = glm::vec3(1, 2, 3);
    p.size = glm::vec2(-2, 1);
    p.velocity = glm::vec2(0, 5);
    p.uvs[0] = 0.25f;
    p.uvs[2] = 0.75f;
    glm::vec3 corners[4];
    glm::vec2 uvs[4];

    // Not turning with direction: the quad keeps its own rotation even when
    // the particle moves straight along y.
    e.rotate_with_direction = false;
    // Centre (1, 2) and size (-2, 1) give half extents of 1 and 0.5, so corner 0 is (0, 1.5) and
    // corner 2 is (2, 2.5). The sign of the width affects the texture coordinates only, not the
    // corner order.
    ParticleRendererSystem::particleQuad(e, p, corners, uvs);
    EXPECT_NEAR(corners[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(corners[0].y, 1.5f, 1e-5f);
    EXPECT_NEAR(corners[2].x, 2.0f, 1e-5f);
    EXPECT_NEAR(corners[2].z, 3.0f, 1e-5f);
    // A negative width swaps u0 and u1.
    EXPECT_EQ(uvs[0], glm::vec2(0.75f, 0.0f));
    EXPECT_EQ(uvs[1], glm::vec2(0.25f, 0.0f));
    EXPECT_EQ(uvs[2], glm::vec2(0.25f, 1.0f));

    // Turning with direction: a quarter turn for a particle moving along +y.
    e.rotate_with_direction = true;
    // Turned by a quarter, corner 0's offset of (-1, -0.5) becomes (0.5, -1), which places it at
    // (1.5, 1).
    ParticleRendererSystem::particleQuad(e, p, corners, uvs);
    EXPECT_NEAR(corners[0].x, 1.5f, 1e-5f);
    EXPECT_NEAR(corners[0].y, 1.0f, 1e-5f);
    p.velocity = glm::vec2(3, 3);
    // Equal x and y speeds mean an eighth of a turn, pi / 4. The tolerance of 0.01 asks only for
    // an approximate angle.
    EXPECT_NEAR(ParticleRendererSystem::drawingAngle(e, p), 0.785398f, 0.01f);
}

TEST_F(Particles, ComponentsRecordOneQuadListIntoTheScenePass) {
    Entity* entity = area.createEntity("emitter");
    entity->transform().setPosition({4, 4, 2});
    ParticleEmitterComponent* e = entity->addComponent<ParticleEmitterComponent>();
    e->material = material;
    e->populate_instantly = true;
    e->max_particles = 7;
    update();
    const auto lists = sceneCommands(gfx::CMD_QUAD_LIST);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]->quadList.vertexCount, 7u * 4u);
    // The list takes its sorting depth from the entity's z of 2.
    EXPECT_FLOAT_EQ(lists[0]->head.z, 2.0f);
    EXPECT_EQ(system().numParticles, 7u);
}

TEST_F(Particles, MaskedParticlesAreDrawnOncePerMaskSprite) {
    auto maskSprite = [&](const char* name, glm::vec3 at, const char* tag) {
        Entity* s = area.createEntity(name);
        s->transform().setPosition(at);
        SpriteComponent* sprite = s->addComponent<SpriteComponent>();
        sprite->material = material;
        sprite->mask_layers = {tag};
        return s;
    };
    // Two sprites carry a tag that the emitter's default mask layers accept and one does not, so
    // the first update should find two masks.
    maskSprite("wall", {4, 4, 0}, "Default");
    maskSprite("floor", {5, 5, 0}, "Default");
    maskSprite("other", {5, 5, 0}, "Other");
    Entity* entity = area.createEntity("emitter");
    entity->transform().setPosition({4, 4, 1});
    ParticleEmitterComponent* e = entity->addComponent<ParticleEmitterComponent>();
    e->material = material;
    e->flags = 1;
    e->populate_instantly = true;
    e->max_particles = 3;
    update();
    auto meshes = sceneCommands(gfx::CMD_MESH);
    ASSERT_EQ(meshes.size(), 1u);
    // Each particle is repeated for each mask: 3 particles * 2 masks * 4 vertices = 24, with 6
    // indices per quad making 36.
    EXPECT_EQ(meshes[0]->mesh.vertexCount, 3u * 2u * 4u);
    EXPECT_EQ(meshes[0]->mesh.indexCount, 3u * 2u * 6u);
    EXPECT_EQ(system().maskedParticleVertexCount, 24u);

    // The named entity alone masks them; a name that resolves to nothing draws nothing.
    e->entity_mask = EntityRef("other");
    update();
    meshes = sceneCommands(gfx::CMD_MESH);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0]->mesh.vertexCount, 3u * 4u);
    e->entity_mask = EntityRef("nobody");
    update();
    EXPECT_TRUE(sceneCommands(gfx::CMD_MESH).empty());
}

// ---- one-shot effects ------------------------------------------------------------------

TEST_F(Particles, EffectFilesAreReadOnceAndMissingOnesWarnEveryTime) {
    // Effect names are relative paths, so the files are written below a temporary working
    // directory.
    test::TempWorkingDirectory dir;
    std::filesystem::create_directories("assets/particle_fx");
    const std::string name = "assets/particle_fx/spark.pfx";
    test::writeTextFile(name, R"({"max_particles": 12, "direction": {"x": 3}})");
    ParticleEmitterComponent& first = system().spawnEffect(name, {1, 2, 0}, 1.0f, 0.0f, false);
    EXPECT_EQ(first.max_particles, 12u);
    EXPECT_EQ(first.direction, glm::vec2(3, 0));
    first.inherited_velocity = glm::vec2(5, 5);  // changes only this instance

    // The file is rewritten between the two spawns so that a second read would show up as 99
    // particles instead of 12.
    test::writeTextFile(name, R"({"max_particles": 99})");
    ParticleEmitterComponent& second = system().spawnEffect(name, {1, 2, 0}, 1.0f, 0.0f, false);
    EXPECT_EQ(second.max_particles, 12u);  // from the cache
    EXPECT_EQ(second.inherited_velocity, glm::vec2(0, 0));
    EXPECT_EQ(system().effectCache.size(), 1u);
    EXPECT_EQ(system().worldEffects.size(), 2u);

    test::LogCapture log;
    for (int i = 0; i < 2; ++i) {
        ParticleEmitterComponent& none = system().spawnEffect("assets/particle_fx/none.pfx", {}, 1.0f, 0.0f, false);
        // A missing file yields one shared inert emitter, so callers always get a usable
        // reference. It is neither cached nor added to the world effects, which is why the counts
        // below are unchanged.
        EXPECT_EQ(&none, &system().inertEmitter());
        none.max_particles = 5;  // harmless
    }
    int warnings = 0;
    for (const auto& entry : log.entries()) {
        warnings += entry.text.find("Particle effect [assets/particle_fx/none.pfx] does not exist.") !=
                    std::string::npos;
    }
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(system().effectCache.size(), 1u);
    EXPECT_EQ(system().worldEffects.size(), 2u);
}

TEST_F(Particles, EffectLifeDelaySpawnFinishRemove) {
    test::TempWorkingDirectory dir;
    test::writeTextFile("fx.pfx", R"({"max_lifetime": 0.3, "min_lifetime": 0.3})");
    struct Sample {
        float time;
        bool present;
        bool spawning;  // particles alive
    };
    for (bool finish : {false, true}) {
        // Leaves the new instance as the only one, so front() and the emptiness check in the loop
        // both refer to this run.
        system().worldEffects.clear();
        ParticleEmitterComponent& e = system().spawnEffect("fx.pfx", {4, 4, 0}, 0.5f, 0.2f, finish);
        // The effect file names no material, and without one no particle would ever be born.
        e.material = material;
        const ParticleEffectInstance* instance = &system().worldEffects.front();
        float t = 0.0f;
        bool sawParticles = false;
        float removedAt = -1.0f;
        float spawnStart = -1.0f;
        for (int i = 0; i < 120 && removedAt < 0.0f; ++i) {
            update(0.01f);
            t += 0.01f;
            // Checked before the instance pointer is used again, because the update may just have
            // removed the instance it points to.
            if (system().worldEffects.empty()) {
                removedAt = t;
                break;
            }
            if (instance->emitter.aliveCount > 0.0f && spawnStart < 0.0f) spawnStart = t;
            sawParticles |= instance->emitter.aliveCount > 0.0f;
        }
        EXPECT_TRUE(sawParticles);
        EXPECT_NEAR(spawnStart, 0.21f, 0.015f) << finish;
        // Removed at the first update after its time ran out.
        EXPECT_NEAR(removedAt, finish ? 1.0f : 0.7f, 0.035f) << finish;
    }
}

TEST_F(Particles, SpawnedReferencesSurviveLaterSpawnsAndRemovals) {
    test::TempWorkingDirectory dir;
    test::writeTextFile("fx.pfx", "{}");
    // A duration of 0 makes this instance run out in the first update, while 5 s keeps the others
    // alive.
    ParticleEmitterComponent& shortOne = system().spawnEffect("fx.pfx", {}, 0.0f, 0.0f, false);
    ParticleEmitterComponent& kept = system().spawnEffect("fx.pfx", {}, 5.0f, 0.0f, false);
    kept.width = 3.0f;
    for (int i = 0; i < 20; ++i) system().spawnEffect("fx.pfx", {}, 5.0f, 0.0f, false);
    (void)shortOne;
    update();  // removes the first instance
    EXPECT_EQ(system().worldEffects.size(), 21u);
    EXPECT_EQ(kept.width, 3.0f);
    // Callers hold on to the references they were given, so the container must not move its
    // elements when it grows or when its front is removed. Of 22 spawned effects 21 remain, and
    // the second is now the front at its old address.
    EXPECT_EQ(&system().worldEffects.front().emitter, &kept);
}

TEST_F(Particles, ScreenEffectsRunAtTheNominalStep) {
    test::TempWorkingDirectory dir;
    test::writeTextFile("fx.pfx", "{}");
    game.engine().graphics().createMaterials();  // the drawing context's pass needs them
    system().spawnScreenEffect("fx.pfx", {8, 4, 0}, 1.0f, 0.0f, false);
    // The duration drops by 1/60 even though the frame time is 0, so screen effects go on while
    // the world stands still.
    update(0.0f);  // paused
    EXPECT_NEAR(system().screenEffects.front().duration, 1.0f - 1.0f / 60.0f, 1e-6f);
    // The effects are dropped before the materials are released. The fixture's destructor shuts
    // the system down once more, so that call has to work on an already emptied system.
    system().onDeInitialize(game.engine());
    EXPECT_TRUE(system().screenEffects.empty());
    game.engine().graphics().releaseMaterials();
}

TEST_F(Particles, AnimatedParticlesFromAnEffectFileInAnyKeyOrder) {
    test::TempWorkingDirectory dir;
    std::filesystem::create_directories("sheets");
    test::writeTextFile("sheets/Sheet.spritesheet.json", R"({
        "animations": {"run": [{"frame_index": 0, "frame_time": 0.1}, {"frame_index": 2, "frame_time": 0.1}]},
        "frame_uvs": [{"x": 0, "y": 0, "width": 0.25, "height": 1}, {"x": 0.25, "y": 0, "width": 0.25, "height": 1},
                      {"x": 0.5, "y": 0, "width": 0.25, "height": 1}]})");
    game.engine().assets().addAsset(AssetType::SPRITE_SHEET, "Sheet", "sheets/Sheet.spritesheet.json");

    // The animation comes before the sheet in the file; the sheet is still set first.
    ParticleEmitterComponent e = emitter(1, 10.0f);
    readJsonMembers(e, parseJson(R"({"currentAnimation": "run", "isAnimated": true, "spriteSheet": "Sheet",
        "spawnSpeed": 2000})"));
    EXPECT_EQ(e.currentAnimation, "run");
    ASSERT_NE(e.animationFrames, nullptr);

    // A new particle shows the second frame first, then wraps to the first.
    system().stepEmitter(e, glm::vec3(0.0f), 0.01f, nullptr);
    ASSERT_EQ(e.particles.size(), 1u);
    EXPECT_EQ(e.particles[0].frameIndex, 1u);
    EXPECT_FLOAT_EQ(e.particles[0].uvs[0], 0.5f);
    EXPECT_FLOAT_EQ(e.particles[0].uvs[2], 0.75f);
    // Twelve steps of 0.01 s pass the 0.1 s frame time once but not twice, so the animation
    // advances by exactly one frame, from 1 round to 0.
    for (int i = 0; i < 12; ++i) system().stepEmitter(e, glm::vec3(0.0f), 0.01f, nullptr);
    EXPECT_EQ(e.particles[0].frameIndex, 0u);
    EXPECT_FLOAT_EQ(e.particles[0].uvs[0], 0.0f);

    // A sheet replaced without the setter is looked up again before use.
    e.spriteSheet = AssetHandle<SpriteSheet>();
    system().stepEmitter(e, glm::vec3(0.0f), 0.01f, nullptr);
    EXPECT_EQ(e.animationFrames, nullptr);
    EXPECT_FLOAT_EQ(e.particles[0].uvs[0], 0.0f);  // left as it was
}
