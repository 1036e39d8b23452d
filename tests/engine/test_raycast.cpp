// Segments cast into an area: nearest hit, distance, hit record, masks.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/asset_io/oska_area.h"
#include "engine/collision/oska_collision_utils.h"
#include "engine/ecs/oska_entity.h"
#include "engine/memory/oska_allocator.h"
#include "engine/physics/oska_physics_system.h"
#include "engine/physics/oska_ray.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

struct Raycasts : ::testing::Test {
    Raycasts() : memory(new unsigned char[kSize]), allocator(memory.get(), kSize), area(&allocator) {}
    ~Raycasts() override { area.clearEntities(); }

    Entity* circle(const char* name, glm::vec2 at, float radius, std::uint32_t family = 1) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0});
        e->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(radius);
        e->addComponent<RigidBodyComponent>()->collide_family = family;
        return e;
    }
    Entity* polygon(const char* name, glm::vec2 at, const std::vector<glm::vec2>& points, std::uint32_t family = 1) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0});
        e->addComponent<ColliderComponent>(ColliderType::Polygon)->setPolygon(points);
        e->addComponent<RigidBodyComponent>()->collide_family = family;
        return e;
    }
    // The bodies take their owners' places and colliders, as every physics
    // step does.
    void sync() { PhysicsSystem::syncBodies(area.activeComponents.pool<RigidBodyComponent>()); }

    static Ray ray(glm::vec2 origin, glm::vec2 direction, float length, std::uint32_t mask = 1) {
        Ray r;
        r.origin = origin;
        r.direction = direction;
        r.length = length;
        r.end = origin + direction * length;
        r.mask = mask;
        return r;
    }

    static constexpr std::size_t kSize = 4 << 20;
    std::unique_ptr<unsigned char[]> memory;
    FreeListAllocator allocator;
    Area area;
};

void expectVec(glm::vec2 v, glm::vec2 expected, float eps = 1e-4f) {
    EXPECT_NEAR(v.x, expected.x, eps);
    EXPECT_NEAR(v.y, expected.y, eps);
}

}  // namespace

TEST_F(Raycasts, CirclesNearestFirstWhateverTheOrder) {
    struct Case {
        const char* what;
        bool farFirst;
    } cases[] = {{"far body created first", true}, {"near body created first", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        area.clearEntities();
        Entity* nearOne = nullptr;
        Entity* farOne = nullptr;
        if (c.farFirst) farOne = circle("Far", {6, 0}, 0.5f);
        nearOne = circle("Near", {3, 0}, 0.5f);
        if (!c.farFirst) farOne = circle("Far", {6, 0}, 0.5f);
        sync();

        Ray r = ray({0, 0}, {1, 0}, 10);
        float distance = -1;
        ContactData hit;
        EXPECT_EQ(area.raycast(r, &distance, &hit), nearOne);
        EXPECT_NEAR(distance, 2.5f, 1e-5f);
        ASSERT_GE(hit.contactCount, 1u);
        expectVec(hit.contacts[0], {2.5f, 0});
        expectVec(hit.normal, {1, 0});  // a circle hit reports the ray direction
        // The depth is measured on the segment as tested: one already cut
        // short by the far hit, or the whole ray.
        EXPECT_NEAR(hit.penetration, c.farFirst ? 3.0f : 7.5f, 1e-4f);
        EXPECT_EQ(r.length, 10.0f);  // the ray is not changed

        // Too short to reach the near one.
        Ray shortRay = ray({0, 0}, {1, 0}, 2.4f);
        distance = -1;
        EXPECT_EQ(area.raycast(shortRay, &distance, nullptr), nullptr);
        EXPECT_EQ(distance, -1.0f);  // untouched without a hit
        (void)farOne;
    }
}

TEST_F(Raycasts, CaseTable) {
    // Each row: bodies placed alone; the ray; the expected hit.
    struct Case {
        const char* what;
        glm::vec2 centre;
        float radius;  // a circle; 0: no collider (the static collider)
        std::uint32_t family;
        Ray r;
        bool hits;
        float distance;
        std::uint32_t contacts;
    } cases[] = {
        {"mask shares no bit", {5, 0}, 0.5f, 2, ray({0, 0}, {1, 0}, 10, 1), false, 0, 0},
        {"mask shares one bit", {5, 0}, 0.5f, 6, ray({0, 0}, {1, 0}, 10, 3), true, 4.5f, 2},
        {"start inside: the exit point", {0, 0}, 1.0f, 1, ray({0, 0}, {1, 0}, 5), true, 1.0f, 1},
        {"grazing tangent: one contact", {5, 1}, 1.0f, 1, ray({0, 0}, {1, 0}, 10), true, 5.0f, 1},
        {"missing just above", {5, 1.01f}, 1.0f, 1, ray({0, 0}, {1, 0}, 10), false, 0, 0},
        {"ending inside: the entry point", {5, 0}, 1.0f, 1, ray({0, 0}, {1, 0}, 4.5f), true, 4.0f, 1},
        {"no collider: a circle of 0.2", {5, 0}, 0.0f, 1, ray({0, 0}, {1, 0}, 10), true, 4.8f, 2},
        {"no collider, other family", {5, 0}, 0.0f, 2, ray({0, 0}, {1, 0}, 10), false, 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        area.clearEntities();
        Entity* e = nullptr;
        if (c.radius > 0) {
            e = circle("Target", c.centre, c.radius, c.family);
        } else {
            e = area.createEntity("Bare");
            e->transform().setPosition({c.centre, 0});
            e->addComponent<RigidBodyComponent>()->collide_family = c.family;
        }
        sync();
        float distance = -1;
        ContactData hit;
        Entity* got = area.raycast(c.r, &distance, &hit);
        EXPECT_EQ(got, c.hits ? e : nullptr);
        if (!c.hits) {
            EXPECT_EQ(distance, -1.0f);
            continue;
        }
        EXPECT_NEAR(distance, c.distance, 1e-4f);
        EXPECT_EQ(hit.contactCount, c.contacts);
    }
}

TEST_F(Raycasts, PolygonsReportTheCrossedEdgeNormal) {
    // A unit box at (5, 0), its left face towards the ray.
    Entity* box = polygon("Box", {5, 0}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    sync();
    Ray r = ray({0, 0.25f}, {1, 0}, 10);
    float distance = -1;
    ContactData hit;
    EXPECT_EQ(area.raycast(r, &distance, &hit), box);
    EXPECT_NEAR(distance, 4.5f, 1e-5f);
    EXPECT_EQ(hit.contactCount, 2u);  // in through the left face, out through the right one
    expectVec(hit.normal, {-1, 0});
    EXPECT_NEAR(hit.penetration, 5.5f, 1e-4f);

    // Turned by 90 degrees, the box still shows a face normal against the ray.
    box->getComponent<ColliderComponent>()->setAngle(3.14159265f / 2);
    hit = ContactData{};
    EXPECT_EQ(area.raycast(r, &distance, &hit), box);
    EXPECT_NEAR(distance, 4.5f, 1e-4f);
    expectVec(hit.normal, {-1, 0});

    // A nearer circle behind the box in the area's order wins.
    Entity* nearer = circle("Nearer", {2, 0.25f}, 0.5f);
    sync();
    EXPECT_EQ(area.raycast(r, &distance, nullptr), nearer);
    EXPECT_NEAR(distance, 1.5f, 1e-5f);
}

TEST_F(Raycasts, EnteringThroughACornerCountsItForBothEdges) {
    Entity* diamond = polygon("Diamond", {0, 0}, {{1, 0}, {0, 1}, {-1, 0}, {0, -1}});
    const ColliderComponent& c = *diamond->getComponent<ColliderComponent>();
    ASSERT_EQ(c.vertexCount, 4u);
    // The edges are walked from the last vertex's edge down: aim at the
    // vertex the first two walked edges share.
    const glm::vec2 corner = c.polygon_vertices[3];
    const glm::vec2 away = corner * 5.0f;  // the corners lie on the axes
    const glm::vec2 dir = -corner;         // unit length
    sync();
    Ray r = ray(away, dir, 10);
    float distance = -1;
    ContactData hit;
    EXPECT_EQ(area.raycast(r, &distance, &hit), diamond);
    EXPECT_NEAR(distance, 4.0f, 1e-5f);
    ASSERT_EQ(hit.contactCount, 2u);
    expectVec(hit.contacts[0], corner, 1e-5f);
    expectVec(hit.contacts[1], corner, 1e-5f);
}

TEST_F(Raycasts, SegmentTestsAlone) {
    // The circle test's own normal is the reversed segment direction.
    ContactData out;
    raycastCircle(Circle{{5, 0}, 1}, {0, 0}, {10, 0}, out, -1);
    ASSERT_EQ(out.contactCount, 2u);
    expectVec(out.contacts[0], {4, 0});
    expectVec(out.contacts[1], {6, 0});
    expectVec(out.normal, {-1, 0});
    EXPECT_NEAR(out.penetration, 6.0f, 1e-5f);

    // A zero-length segment is refused after an assertion.
    test::AssertCapture asserts;
    out.contactCount = 5;
    raycastCircle(Circle{{0, 0}, 1}, {0, 0}, {0, 0}, out, -1);
    EXPECT_EQ(out.contactCount, 0u);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "Collision check on zero length line");

    // Against a polygon it finds no crossing at all.
    ColliderComponent box(ColliderType::Polygon);
    box.setBox(1, 1);
    PolygonShape shape{{0, 0}, box.polygon_vertices.data(), box.polygon_normals.data(), box.rotation, 4};
    raycastPolygon(shape, {0, 0}, {0, 0}, out, -1);
    EXPECT_EQ(out.contactCount, 0u);
}
