// The physics step's pair search: the sort-and-sweep over the bodies' boxes
// finds exactly the pairs a scan over every pair finds, and the step reports
// them in that scan's order (by pool index, the lower first), also while
// collision hooks add, remove and reshape bodies in the middle of the search.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_physics_system.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

bool solid(const RigidBodyComponent& b) {
    return b.colliderLink() != nullptr && b.colliderLink() != getStaticCollider();
}

// A random scene: circles and polygons of very different sizes, turned
// polygons, bodies without colliders, boxes on a unit grid whose edges touch
// exactly, triggers and random families and masks.
void fillScene(Area& area, std::mt19937& random, int count) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int k = 0; k < count; ++k) {
        Entity* e = area.createEntity("Body");
        const int kind = static_cast<int>(unit(random) * 5.0f);
        glm::vec2 at(unit(random) * 12.0f, unit(random) * 12.0f);
        if (kind == 4) at = glm::floor(at);  // grid boxes: touching edges
        e->transform().setPosition({at, 0.0f});
        if (kind == 0) {
            e->addComponent<ColliderComponent>(ColliderType::Circle)
                ->setRadius(0.05f + unit(random) * unit(random) * 3.0f);
        } else if (kind == 1 || kind == 2) {
            ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
            std::vector<glm::vec2> points;
            const int n = 3 + static_cast<int>(unit(random) * 6.0f);
            const float size = 0.1f + unit(random) * 2.0f;
            for (int i = 0; i < n; ++i) {
                const float a = 6.2831853f * (static_cast<float>(i) + 0.5f * unit(random)) / static_cast<float>(n);
                points.push_back(size * glm::vec2(std::cos(a), std::sin(a)));
            }
            c->setPolygon(points);
            if (kind == 2) c->setAngle(unit(random) * 6.0f);
        } else if (kind == 4) {
            e->addComponent<ColliderComponent>(ColliderType::Polygon)->setBox(1.0f, 1.0f);
        }
        // kind 3: no collider (the static one).
        if (ColliderComponent* c = e->getComponent<ColliderComponent>()) c->is_trigger = unit(random) < 0.15f;
        RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
        b->collide_family = 1u << static_cast<int>(unit(random) * 3.0f);
        b->collide_against = static_cast<std::uint32_t>(unit(random) * 8.0f);
        b->flags = 0;
    }
}

std::vector<std::uint64_t> allPairs(const std::vector<RigidBodyComponent*>& bodies, std::uint64_t after) {
    std::vector<std::uint64_t> pairs;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        for (std::size_t j = i + 1; j < bodies.size(); ++j) {
            if (!bodies[i] || !bodies[j] || !solid(*bodies[i]) || !solid(*bodies[j])) continue;
            if (!PhysicsSystem::boxesOverlap(*bodies[i], *bodies[j])) continue;
            const std::uint64_t key = (static_cast<std::uint64_t>(i) << 32) | j;
            if (key > after) pairs.push_back(key);
        }
    }
    return pairs;
}

// Every collision event of the area, in the order the hooks ran.
struct Log {
    struct Entry {
        char kind;  // 'e'nter, 's'tay, e'x'it
        Entity* self;
        Entity* other;
    };
    std::vector<Entry> entries;
};

class Listener : public Behavior {
public:
    Listener(Entity* owner, Log* log) : Behavior(owner), m_log(log) {
        setFlags(COLLISION_ENTER | COLLISION_STAY | COLLISION_EXIT | NO_THROTTLE);
    }
    const char* getName() const override { return "Listener"; }
    void onCollisionEnter(const CollisionEvent& e) override { note('e', e); }
    void onCollisionStay(const CollisionEvent& e) override { note('s', e); }
    void onCollisionExit(const CollisionEvent& e) override { note('x', e); }
    std::function<void(char, const CollisionEvent&)> react;

private:
    void note(char kind, const CollisionEvent& e) {
        m_log->entries.push_back({kind, e.self->owner(), e.other->owner()});
        if (react) react(kind, e);
    }
    Log* m_log;
};

using EntityPair = std::pair<Entity*, Entity*>;
EntityPair unordered(Entity* a, Entity* b) { return a < b ? EntityPair{a, b} : EntityPair{b, a}; }

// The pairs of the log's enter and stay events in report order: a report
// reaches one or both of its entities at once, one after the other.
std::vector<EntityPair> reportedPairs(const Log& log) {
    std::vector<EntityPair> pairs;
    for (const Log::Entry& e : log.entries) {
        if (e.kind == 'x') continue;
        const EntityPair p = unordered(e.self, e.other);
        if (pairs.empty() || pairs.back() != p) pairs.push_back(p);
    }
    return pairs;
}

// What a scan over every pair of the pool reports: masks either way, boxes,
// then a contact from the narrow phase.
std::vector<EntityPair> scanReports(ComponentPool<RigidBodyComponent>& pool) {
    PhysicsSystem::syncBodies(pool);
    std::vector<EntityPair> pairs;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        for (std::size_t j = i + 1; j < pool.size(); ++j) {
            RigidBodyComponent& a = pool.elementAt(i).value;
            RigidBodyComponent& b = pool.elementAt(j).value;
            if (!solid(a) || !solid(b)) continue;
            if ((b.collide_family & a.collide_against) == 0 && (b.collide_against & a.collide_family) == 0) continue;
            if (!PhysicsSystem::boxesOverlap(a, b)) continue;
            const bool iFirst = pool.elementAt(i).handle < pool.elementAt(j).handle;
            Manifold m;
            m.bodyA = iFirst ? &a : &b;
            m.bodyB = iFirst ? &b : &a;
            PhysicsSystem::narrowPhase(m);
            if (m.contact.contactCount > 0) pairs.push_back(unordered(a.owner(), b.owner()));
        }
    }
    return pairs;
}

}  // namespace

TEST(PhysicsBroadPhase, BoxPairsEqualEveryPairScanOverRandomScenes) {
    Engine engine(0, nullptr);
    std::mt19937 random(7);
    for (int scene = 0; scene < 40; ++scene) {
        SCOPED_TRACE(scene);
        Area area(&engine.generalAllocator());
        fillScene(area, random, 20 + scene * 5);
        auto& pool = area.activeComponents.pool<RigidBodyComponent>();
        PhysicsSystem::syncBodies(pool);
        std::vector<RigidBodyComponent*> bodies;
        for (auto& element : pool) bodies.push_back(&element.value);
        // Some bodies are gone from the search (removed by a hook).
        if (scene % 3 == 1) {
            for (std::size_t k = 0; k < bodies.size(); k += 7) bodies[k] = nullptr;
        }

        PhysicsSystem physics;
        physics.findBoxPairs(bodies, 0);
        const std::vector<std::uint64_t> expected = allPairs(bodies, 0);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(physics.boxPairs(), expected);

        // Only those after a given pair: the search goes on from there.
        const std::uint64_t middle = expected[expected.size() / 2];
        physics.findBoxPairs(bodies, middle);
        EXPECT_EQ(physics.boxPairs(), allPairs(bodies, middle));
    }
}

TEST(PhysicsBroadPhase, StepReportsTheScanPairsInScanOrderWithEnterStayAndExit) {
    test::HeadlessGame game;
    Area& area = game.createArea();
    std::mt19937 random(11);
    fillScene(area, random, 150);
    // Some bodies fall and move (with masses), so pairs begin and end.
    auto& pool = area.activeComponents.pool<RigidBodyComponent>();
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t k = 0; k < pool.size(); k += 3) {
        RigidBodyComponent& b = pool.elementAt(k).value;
        b.flags = RigidBodyComponent::ROTATES | RigidBodyComponent::USE_GRAVITY;
        b.velocity = {unit(random) * 4.0f - 2.0f, unit(random) * 4.0f - 2.0f};
    }
    Log log;
    std::vector<Entity*> entities;
    for (auto& element : pool) entities.push_back(element.value.owner());
    for (Entity* e : entities) e->add<Listener>(&log);

    std::set<EntityPair> previous;
    int reports = 0, exits = 0;
    for (int step = 0; step < 30; ++step) {
        SCOPED_TRACE(step);
        const std::vector<EntityPair> expected = scanReports(pool);
        log.entries.clear();
        game.step();
        EXPECT_EQ(reportedPairs(log), expected);

        const std::set<EntityPair> current(expected.begin(), expected.end());
        std::set<EntityPair> exited;
        for (const Log::Entry& e : log.entries) {
            const EntityPair p = unordered(e.self, e.other);
            if (e.kind == 'x') {
                exited.insert(p);
            } else {
                EXPECT_EQ(e.kind == 's', previous.count(p) == 1);
            }
        }
        std::set<EntityPair> ended;
        for (const EntityPair& p : previous) {
            if (current.count(p) == 0) ended.insert(p);
        }
        EXPECT_EQ(exited, ended);
        reports += static_cast<int>(expected.size());
        exits += static_cast<int>(ended.size());
        previous = current;
    }
    EXPECT_GT(reports, 100);
    EXPECT_GT(exits, 0);
}

// A hook in the middle of the search gives a body without a collider one,
// removes a body whose pairs come later, and grows a collider: the pairs after
// it are the ones a scan over every pair finds with the world as the hook
// left it.
TEST(PhysicsBroadPhase, HooksChangingBodiesMidSearchAreSeenByTheRestOfTheSearch) {
    test::HeadlessGame game;
    Area& area = game.createArea();
    Log log;
    auto body = [&](const char* name, glm::vec2 at, float radius) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0.0f});
        if (radius > 0.0f) e->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(radius);
        RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
        b->collide_family = b->collide_against = 1;
        b->flags = 0;
        e->add<Listener>(&log);
        return e;
    };
    // In pool order: A-B touch; C has no collider yet, next to D; E-F touch;
    // G and H are apart until G grows; I-J touch.
    Entity* a = body("A", {0, 0}, 0.5f);
    Entity* b = body("B", {0.8f, 0}, 0.5f);
    Entity* c = body("C", {10, 0}, 0.0f);
    Entity* d = body("D", {10.8f, 0}, 0.5f);
    body("E", {20, 0}, 0.5f);
    Entity* f = body("F", {20.8f, 0}, 0.5f);
    Entity* g = body("G", {30, 0}, 0.5f);
    Entity* h = body("H", {31.5f, 0}, 0.5f);
    Entity* i = body("I", {40, 0}, 0.5f);
    Entity* j = body("J", {40.8f, 0}, 0.5f);
    std::vector<Entity*> spawned;
    bool done = false;
    a->add<Listener>(&log)->react = [&](char kind, const CollisionEvent&) {
        if (kind != 'e' || done) return;
        done = true;
        c->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(0.5f);
        f->removeComponent<RigidBodyComponent>();
        g->getComponent<ColliderComponent>()->setRadius(1.2f);
        // New bodies (overlapping I) join the next step.
        for (int k = 0; k < 3; ++k) spawned.push_back(body("New", {40.4f, 0}, 0.5f));
    };
    game.step();
    ASSERT_TRUE(done);
    const std::vector<EntityPair> expected = {unordered(a, b), unordered(c, d), unordered(g, h), unordered(i, j)};
    EXPECT_EQ(reportedPairs(log), expected);
    for (const Log::Entry& entry : log.entries) EXPECT_TRUE(entry.self != spawned[0] && entry.other != spawned[0]);

    // The next step takes the new bodies in; the pairs that went on stay.
    log.entries.clear();
    const std::vector<EntityPair> next = scanReports(area.activeComponents.pool<RigidBodyComponent>());
    game.step();
    EXPECT_EQ(reportedPairs(log), next);
    int enters = 0;
    for (const Log::Entry& entry : log.entries) {
        const EntityPair p = unordered(entry.self, entry.other);
        const bool old = std::find(expected.begin(), expected.end(), p) != expected.end();
        EXPECT_EQ(entry.kind, old ? 's' : 'e');
        enters += entry.kind == 'e';
    }
    EXPECT_GT(enters, 0);
}
