// The physics step: bodies dropped into a closed box settle into a pile, with
// Box2D 2.4.1 stepping the same scene side by side in the same run, twice:
// with its continuous collision (time of impact for every body) off, the like
// work, and on, as Box2D runs by default.
//
// Alike on both sides: the same bodies (circles and boxes of the same sizes,
// density 1, rotating) at the same places, the same four static walls, the
// same gravity and time step, the same material (no friction, as the
// engine's solver has none; restitution 0.2 on every body and wall), as many
// velocity iterations as the engine's solver passes, one position pass, and
// no sleeping (the engine has none, and a sleeping Box2D body costs nothing).
// What cannot be alike: Box2D builds islands, warm-starts its contacts with
// the previous step's impulses and clamps the accumulated impulse; its
// position pass works on separations (linear slop 0.005, 20% a pass, a skin
// of 0.01 round polygons) where the engine removes 65% of the overlap beyond
// 0.01; Box2D looks at the closing speed along the normal for the bounce,
// the engine at the whole relative speed at the contact. The engine's extra passes (holding bodies out of static ones, following a fast
// body's path to the first static collider it meets) have no counterpart
// with continuous collision off.
//
// One iteration drops the scene into the three worlds (untimed) and times the
// settling steps of each, the order of the three rotating between iterations.
// The time column is the engine's milliseconds per step; the counters give
// each world's milliseconds per step (`oska_ms`, `box2d_ms`, `box2d_ccd_ms`),
// the ratios engine / Box2D (`ratio`: continuous collision off, `ratio_ccd`:
// on), how many bodies ended outside the box (`outside`, `box2d_outside`) and
// the falling bodies' mean speed at the end (`speed`, `box2d_speed`, u/s).
// The engine's speed is the velocity its bodies moved with in the last step:
// its velocities end the step with the second half of the step's gravity
// already added, which a body at rest would also show (gravity x dt / 2).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/physics/oska_physics_system.h"
#include "support/oska_settling_pile.h"

#ifdef OSKA_BENCH_HAVE_BOX2D
#include <box2d/box2d.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kDt = 0.016f;      // the engine's fixed step
constexpr float kGravity = 25.0f;  // assets/engine_init.json (y grows downwards)
constexpr int kSettleSteps = 300;  // 4.8 s: dropped, piled and settled

using Scene = oska::test::SettlingPile;

struct Run {
    double secondsPerStep = 0.0;
    int outside = 0;
    double meanSpeed = 0.0;  // of the falling bodies, at the end
    bool complete = true;    // every body of the scene was made
};

Run runEngine(const Scene& scene) {
    oska::Engine engine(0, nullptr);
    engine.projectSettings().gravity = kGravity;
    oska::Area area(&engine.generalAllocator());
    oska::PhysicsSystem physics;

    Run run;
    run.complete = scene.build(area);
    const auto start = Clock::now();
    for (int i = 0; i < kSettleSteps; ++i) {
        physics.onFrameBegin(engine, area);
        physics.onFrameUpdate(engine, area, kDt);
        physics.onFrameEnd(engine, area);
    }
    run.secondsPerStep = std::chrono::duration<double>(Clock::now() - start).count() / kSettleSteps;
    run.outside = scene.countOutside(area);
    // The velocity the bodies moved with: the step ends with the second half
    // of its gravity already in the velocity.
    const glm::vec2 halfStep = physics.gravity * (kDt * 0.5f);
    double speeds = 0.0;
    int falling = 0;
    for (auto& element : area.activeComponents.pool<oska::RigidBodyComponent>()) {
        const oska::RigidBodyComponent& body = element.value;
        if (!(body.flags & oska::RigidBodyComponent::USE_GRAVITY)) continue;  // a wall
        const glm::vec2 v = body.velocity - halfStep;
        speeds += std::hypot(v.x, v.y);
        ++falling;
    }
    run.meanSpeed = speeds / std::max(falling, 1);
    return run;
}

#ifdef OSKA_BENCH_HAVE_BOX2D
Run runBox2D(const Scene& scene, bool continuous) {
    b2World world(b2Vec2(0.0f, kGravity));
    world.SetContinuousPhysics(continuous);
    world.SetAllowSleeping(false);
    // The engine's material on every body and wall: no friction, restitution
    // 0.2, resting below one step of gravity's speed.
    b2FixtureDef material;
    material.friction = 0.0f;
    material.restitution = 0.2f;
    material.restitutionThreshold = kGravity * kDt;
    b2BodyDef wallDef;
    b2Body* walls = world.CreateBody(&wallDef);
    for (const Scene::Wall& w : scene.walls()) {
        b2PolygonShape shape;
        shape.SetAsBox(w.hw, w.hh, b2Vec2(w.x, w.y), 0.0f);
        b2FixtureDef fixture = material;
        fixture.shape = &shape;
        fixture.density = 0.0f;
        walls->CreateFixture(&fixture);
    }
    std::vector<b2Body*> bodies;
    for (const Scene::Body& b : scene.bodies) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(b.x, b.y);
        b2Body* body = world.CreateBody(&def);
        b2FixtureDef fixture = material;
        b2CircleShape circle;
        b2PolygonShape box;
        if (b.circle) {
            circle.m_radius = b.a;
            fixture.shape = &circle;
        } else {
            box.SetAsBox(b.a * 0.5f, b.b * 0.5f);
            fixture.shape = &box;
        }
        fixture.density = 1.0f;
        body->CreateFixture(&fixture);
        bodies.push_back(body);
    }

    const auto start = Clock::now();
    for (int i = 0; i < kSettleSteps; ++i) world.Step(kDt, oska::PhysicsSystem::kSolverIterations, 1);
    Run run;
    run.secondsPerStep = std::chrono::duration<double>(Clock::now() - start).count() / kSettleSteps;
    double speeds = 0.0;
    for (b2Body* body : bodies) {
        const b2Vec2 p = body->GetPosition();
        if (!scene.inside(p.x, p.y)) ++run.outside;
        speeds += body->GetLinearVelocity().Length();
    }
    run.meanSpeed = speeds / static_cast<double>(std::max<std::size_t>(bodies.size(), 1));
    return run;
}
#endif

// Argument: the number of falling bodies.
void BM_PhysicsSettle(benchmark::State& state) {
    oska::setLogLevel(oska::LOG_ERROR + 1);
    const Scene scene(static_cast<int>(state.range(0)));
    double engineSeconds = 0.0, speed = 0.0;
    int outside = 0, iterations = 0;
#ifdef OSKA_BENCH_HAVE_BOX2D
    double referenceSeconds = 0.0, ccdSeconds = 0.0, ratios = 0.0, ccdRatios = 0.0, referenceSpeed = 0.0;
    int referenceOutside = 0;
#endif
    for (auto _ : state) {
#ifdef OSKA_BENCH_HAVE_BOX2D
        // The three runs in turn, each one first in every third iteration.
        Run engine, reference, ccd;
        for (int k = 0; k < 3; ++k) {
            switch ((iterations + k) % 3) {
                case 0: engine = runEngine(scene); break;
                case 1: reference = runBox2D(scene, false); break;
                default: ccd = runBox2D(scene, true); break;
            }
        }
        ratios += engine.secondsPerStep / reference.secondsPerStep;
        ccdRatios += engine.secondsPerStep / ccd.secondsPerStep;
        referenceSeconds += reference.secondsPerStep;
        ccdSeconds += ccd.secondsPerStep;
        referenceOutside = reference.outside;
        referenceSpeed = reference.meanSpeed;
#else
        const Run engine = runEngine(scene);
#endif
        if (!engine.complete) {
            state.SkipWithError("the scene's bodies could not all be made (out of entity or component memory)");
            break;
        }
        state.SetIterationTime(engine.secondsPerStep);
        engineSeconds += engine.secondsPerStep;
        outside = engine.outside;
        speed = engine.meanSpeed;
        ++iterations;
    }
    const double n = std::max(iterations, 1);
    state.counters["oska_ms"] = engineSeconds / n * 1000.0;
    state.counters["outside"] = outside;
    state.counters["speed"] = speed;
#ifdef OSKA_BENCH_HAVE_BOX2D
    state.counters["box2d_ms"] = referenceSeconds / n * 1000.0;
    state.counters["box2d_ccd_ms"] = ccdSeconds / n * 1000.0;
    state.counters["ratio"] = ratios / n;
    state.counters["ratio_ccd"] = ccdRatios / n;
    state.counters["box2d_outside"] = referenceOutside;
    state.counters["box2d_speed"] = referenceSpeed;
#endif
    state.SetLabel(std::to_string(scene.bodies.size()) + " bodies, " + std::to_string(kSettleSteps) + " steps");
    oska::setLogLevel(oska::LOG_VERBOSE);
}
BENCHMARK(BM_PhysicsSettle)->Arg(500)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicsSettle)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicsSettle)->Arg(2000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
