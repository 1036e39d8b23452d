// The physics step: bodies dropped into a closed box settle into a pile, with
// Box2D 2.4.1 (5 velocity / 1 position iterations) stepping the same scene
// side by side in the same run.
//
// One iteration drops the scene into both worlds (untimed) and times the
// settling steps of each, the order of the two alternating between
// iterations. The time column is the engine's milliseconds per step; the
// counters give both worlds' milliseconds per step, their ratio
// (engine / Box2D) and how many bodies ended outside the box in each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_physics_system.h"
#include "engine/physics/oska_rigid_body_component.h"

#ifdef OSKA_BENCH_HAVE_BOX2D
#include <box2d/box2d.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kDt = 0.016f;      // the engine's fixed step
constexpr float kGravity = 25.0f;  // assets/engine_init.json (y grows downwards)
constexpr int kSettleSteps = 300;  // 4.8 s: dropped, piled and settled
constexpr float kSpacing = 1.0f;
constexpr float kWall = 1.0f;  // wall thickness

// The drop: a grid of circles and boxes of random sizes in the top half of a
// closed box whose inside is [0, width] x [0, height].
struct Scene {
    struct Body {
        bool circle;
        float x, y;
        float a, b;  // radius, or the box's width and height
    };
    float width = 0.0f;
    float height = 0.0f;
    std::vector<Body> bodies;

    explicit Scene(int count) {
        const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
        const int rows = (count + columns - 1) / columns;
        width = static_cast<float>(columns) * kSpacing + 1.0f;
        height = static_cast<float>(rows) * kSpacing * 2.0f + 1.0f;
        std::mt19937 random(20261213u);
        std::uniform_real_distribution<float> size(0.5f, 0.9f);
        std::uniform_real_distribution<float> jitter(-0.04f, 0.04f);
        for (int i = 0; i < count; ++i) {
            const int c = i % columns;
            const int r = i / columns;
            Body body;
            body.circle = (i % 2) == 0;
            body.x = 1.0f + static_cast<float>(c) * kSpacing + jitter(random);
            body.y = 1.0f + static_cast<float>(r) * kSpacing;
            body.a = size(random);
            body.b = size(random);
            if (body.circle) body.a *= 0.5f;
            bodies.push_back(body);
        }
    }

    // The walls: centre and half extents of the floor, the ceiling and both sides.
    struct Wall {
        float x, y, hw, hh;
    };
    std::vector<Wall> walls() const {
        const float w = width, h = height, t = kWall;
        return {{w * 0.5f, h + t * 0.5f, w * 0.5f + t, t * 0.5f},
                {w * 0.5f, -t * 0.5f, w * 0.5f + t, t * 0.5f},
                {-t * 0.5f, h * 0.5f, t * 0.5f, h * 0.5f},
                {w + t * 0.5f, h * 0.5f, t * 0.5f, h * 0.5f}};
    }

    bool inside(float x, float y) const { return x >= 0.0f && x <= width && y >= 0.0f && y <= height; }
};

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
    auto add = [&](float x, float y, bool circle, float a, float b, float density, std::uint32_t flags) {
        oska::Entity* e = area.createEntity("Body");
        auto* collider = e ? e->addComponent<oska::ColliderComponent>(circle ? oska::ColliderType::Circle
                                                                             : oska::ColliderType::Polygon)
                           : nullptr;
        auto* body = collider ? e->addComponent<oska::RigidBodyComponent>() : nullptr;
        if (!body) {
            run.complete = false;
            return;
        }
        e->transform().setPosition({x, y, 0.0f});
        if (circle) {
            collider->setRadius(a);
        } else {
            collider->setBox(a, b);
        }
        collider->computeMass(density);
        body->collide_family = 1;
        body->collide_against = 1;
        body->flags = flags;
    };
    for (const Scene::Wall& w : scene.walls()) add(w.x, w.y, false, w.hw * 2.0f, w.hh * 2.0f, 0.0f, 0);
    for (const Scene::Body& b : scene.bodies) {
        add(b.x, b.y, b.circle, b.a, b.b, 1.0f,
            oska::RigidBodyComponent::ROTATES | oska::RigidBodyComponent::USE_GRAVITY);
    }

    const auto start = Clock::now();
    for (int i = 0; i < kSettleSteps; ++i) {
        physics.onFrameBegin(engine, area);
        physics.onFrameUpdate(engine, area, kDt);
        physics.onFrameEnd(engine, area);
    }
    run.secondsPerStep = std::chrono::duration<double>(Clock::now() - start).count() / kSettleSteps;
    for (auto& element : area.activeComponents.pool<oska::RigidBodyComponent>()) {
        const oska::RigidBodyComponent& body = element.value;
        if (!(body.flags & oska::RigidBodyComponent::USE_GRAVITY)) continue;  // a wall
        if (!scene.inside(body.position.x, body.position.y)) ++run.outside;
    }
    return run;
}

#ifdef OSKA_BENCH_HAVE_BOX2D
Run runBox2D(const Scene& scene) {
    b2World world(b2Vec2(0.0f, kGravity));
    b2BodyDef wallDef;
    b2Body* walls = world.CreateBody(&wallDef);
    for (const Scene::Wall& w : scene.walls()) {
        b2PolygonShape shape;
        shape.SetAsBox(w.hw, w.hh, b2Vec2(w.x, w.y), 0.0f);
        walls->CreateFixture(&shape, 0.0f);
    }
    std::vector<b2Body*> bodies;
    for (const Scene::Body& b : scene.bodies) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(b.x, b.y);
        b2Body* body = world.CreateBody(&def);
        b2FixtureDef fixture;
        b2CircleShape circle;
        b2PolygonShape box;
        if (b.circle) {
            circle.m_radius = b.a;
            fixture.shape = &circle;
        } else {
            box.SetAsBox(b.a * 0.5f, b.b * 0.5f);
            fixture.shape = &box;
        }
        // The engine's default material: friction 0.2, restitution 0.2.
        fixture.density = 1.0f;
        fixture.friction = 0.2f;
        fixture.restitution = 0.2f;
        body->CreateFixture(&fixture);
        bodies.push_back(body);
    }

    const auto start = Clock::now();
    for (int i = 0; i < kSettleSteps; ++i) world.Step(kDt, 5, 1);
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
    double engineSeconds = 0.0, referenceSeconds = 0.0, ratios = 0.0;
    int outside = 0, referenceOutside = 0, iterations = 0;
    for (auto _ : state) {
        Run engine, reference;
#ifdef OSKA_BENCH_HAVE_BOX2D
        if (iterations % 2 == 0) {
            engine = runEngine(scene);
            reference = runBox2D(scene);
        } else {
            reference = runBox2D(scene);
            engine = runEngine(scene);
        }
        ratios += engine.secondsPerStep / reference.secondsPerStep;
#else
        engine = runEngine(scene);
#endif
        if (!engine.complete) {
            state.SkipWithError("the scene's bodies could not all be made (out of entity or component memory)");
            break;
        }
        state.SetIterationTime(engine.secondsPerStep);
        engineSeconds += engine.secondsPerStep;
        referenceSeconds += reference.secondsPerStep;
        outside = engine.outside;
        referenceOutside = reference.outside;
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
