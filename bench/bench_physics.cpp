// The physics step: bodies dropped into a closed box settle into a pile, with
// Box2D 2.4.1 stepping the same scene side by side in the same run, given the
// same work: no friction (the engine's solver has none), the engine's
// restitution (0.2 on every body and wall), and as many velocity iterations as
// the engine's solver passes with one position pass.
//
// One iteration drops the scene into both worlds (untimed) and times the
// settling steps of each, the order of the two alternating between
// iterations. The time column is the engine's milliseconds per step; the
// counters give both worlds' milliseconds per step, their ratio
// (engine / Box2D) and how many bodies ended outside the box in each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
    bool complete = true;  // every body of the scene was made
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
    return run;
}

#ifdef OSKA_BENCH_HAVE_BOX2D
Run runBox2D(const Scene& scene) {
    b2World world(b2Vec2(0.0f, kGravity));
    // The engine's material on every body and wall: no friction, restitution 0.2.
    b2FixtureDef material;
    material.friction = 0.0f;
    material.restitution = 0.2f;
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
    for (b2Body* body : bodies) {
        const b2Vec2 p = body->GetPosition();
        if (!scene.inside(p.x, p.y)) ++run.outside;
    }
    return run;
}
#endif

// Argument: the number of falling bodies.
void BM_PhysicsSettle(benchmark::State& state) {
    oska::setLogLevel(oska::LOG_ERROR + 1);
    const Scene scene(static_cast<int>(state.range(0)));
    double engineSeconds = 0.0;
    int outside = 0, iterations = 0;
#ifdef OSKA_BENCH_HAVE_BOX2D
    double referenceSeconds = 0.0, ratios = 0.0;
    int referenceOutside = 0;
#endif
    for (auto _ : state) {
#ifdef OSKA_BENCH_HAVE_BOX2D
        Run engine, reference;
        if (iterations % 2 == 0) {
            engine = runEngine(scene);
            reference = runBox2D(scene);
        } else {
            reference = runBox2D(scene);
            engine = runEngine(scene);
        }
        ratios += engine.secondsPerStep / reference.secondsPerStep;
        referenceSeconds += reference.secondsPerStep;
        referenceOutside = reference.outside;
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
        ++iterations;
    }
    const double n = std::max(iterations, 1);
    state.counters["oska_ms"] = engineSeconds / n * 1000.0;
    state.counters["outside"] = outside;
#ifdef OSKA_BENCH_HAVE_BOX2D
    state.counters["box2d_ms"] = referenceSeconds / n * 1000.0;
    state.counters["ratio"] = ratios / n;
    state.counters["box2d_outside"] = referenceOutside;
#endif
    state.SetLabel(std::to_string(scene.bodies.size()) + " bodies, " + std::to_string(kSettleSteps) + " steps");
    oska::setLogLevel(oska::LOG_VERBOSE);
}
BENCHMARK(BM_PhysicsSettle)->Arg(500)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicsSettle)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
