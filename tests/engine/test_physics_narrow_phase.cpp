// The collision tests between circles and convex polygons, and the dispatch
// by collider kind.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/collision/oska_collision_utils.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_physics_system.h"
#include "engine/physics/oska_rigid_body_component.h"

using namespace oska;

namespace {

// The shape points into the collider's own vertex and normal arrays, so the collider must outlive
// it; that is why the tests keep their boxes in named locals. The position comes separately, which
// lets one box stand at two places in the same call.
PolygonShape shapeOf(const ColliderComponent& c, glm::vec2 at) {
    PolygonShape s;
    s.position = at;
    s.vertices = c.polygon_vertices.data();
    s.normals = c.polygon_normals.data();
    s.rotation = c.rotation;
    s.count = static_cast<std::uint16_t>(c.vertexCount);
    return s;
}

ColliderComponent box(float w, float h, float angle = 0.0f) {
    ColliderComponent c(ColliderType::Polygon);
    c.setBox(w, h);
    c.setAngle(angle);
    return c;
}

// Failures are reported at these two lines, not at the caller, so the table tests set a
// SCOPED_TRACE to name the case.
void expectVec(glm::vec2 v, glm::vec2 expected, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, expected.x, eps);
    EXPECT_NEAR(v.y, expected.y, eps);
}

}  // namespace

// The normal points from a to b and the contact lies on a's rim: with centres 1.5 apart and radii
// of 1, the depth is 2 - 1.5 = 0.5 and the contact is at x = 1. Circles that just touch give no
// contact. With equal centres there is no direction to take, so the normal falls back to +x and
// the depth is a's radius, 0.7, not the sum of both.
TEST(NarrowPhase, CircleAgainstCircle) {
    struct Case {
        const char* what;
        Circle a, b;
        std::uint32_t count;
        glm::vec2 normal, contact;
        float depth;
    } cases[] = {
        {"touching", {{0, 0}, 1}, {{2, 0}, 1}, 0, {}, {}, 0},
        {"apart", {{0, 0}, 1}, {{3, 0}, 1}, 0, {}, {}, 0},
        {"overlapping on +x", {{0, 0}, 1}, {{1.5f, 0}, 1}, 1, {1, 0}, {1, 0}, 0.5f},
        {"overlapping on -y", {{1, 1}, 0.5f}, {{1, 0.5f}, 1}, 1, {0, -1}, {1, 0.5f}, 1.0f},
        {"same centre", {{2, 3}, 0.7f}, {{2, 3}, 0.4f}, 1, {1, 0}, {2, 3}, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContactData out;
        // A stale count, so that a miss passes only if the call itself writes 0.
        out.contactCount = 9;
        collideCircleCircle(c.a, c.b, out);
        ASSERT_EQ(out.contactCount, c.count);
        // After a miss only the count has a meaning; normal, contact and depth are not checked.
        if (!c.count) continue;
        expectVec(out.normal, c.normal);
        expectVec(out.contacts[0], c.contact);
        EXPECT_NEAR(out.penetration, c.depth, 1e-5f);
    }
}

// The normal points from the circle to the polygon. Facing an edge, the contact is the circle's
// deepest point: 0.8 - 0.5 = 0.3, with depth 0.5 - 0.3 = 0.2. Near a corner the contact is the
// corner itself, while the depth is still measured from the face. Reach there goes by the distance
// to the corner: from (0.9, 0.9) it is about 0.57, more than the radius, although each face is
// only 0.4 away.
TEST(NarrowPhase, CircleAgainstPolygon) {
    const ColliderComponent unit = box(1, 1);  // corners at +-0.5
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        Circle circle;
        glm::vec2 boxAt;
        std::uint32_t count;
        glm::vec2 normal, contact;
        float depth;
    } cases[] = {
        {"centre inside, nearest face +x", {{0.3f, 0}, 0.2f}, {0, 0}, 1, {-1, 0}, {0.1f, 0}, 0.2f},
        {"facing the +x edge", {{0.8f, 0}, 0.5f}, {0, 0}, 1, {-1, 0}, {0.3f, 0}, 0.2f},
        {"facing the -y edge, box moved", {{5, 3.2f}, 0.5f}, {5, 4}, 1, {0, 1}, {5, 3.7f}, 0.2f},
        {"near the corner", {{0.8f, 0.8f}, 0.5f}, {0, 0}, 1, {-s, -s}, {0.5f, 0.5f}, 0.2f},
        {"corner region but out of reach", {{0.9f, 0.9f}, 0.5f}, {0, 0}, 0, {}, {}, 0},
        {"beyond a face", {{1.1f, 0}, 0.5f}, {0, 0}, 0, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContactData out;
        collideCirclePolygon(c.circle, shapeOf(unit, c.boxAt), out);
        ASSERT_EQ(out.contactCount, c.count);
        if (!c.count) continue;
        expectVec(out.normal, c.normal);
        expectVec(out.contacts[0], c.contact);
        EXPECT_NEAR(out.penetration, c.depth, 1e-5f);
    }
}

TEST(NarrowPhase, PolygonAgainstPolygon) {
    const ColliderComponent unit = box(1, 1);
    ContactData out;

    // Aligned faces overlapping by 0.1 along x: two contacts of depth 0.1.
    collidePolygonPolygon(shapeOf(unit, {0, 0}), shapeOf(unit, {0.9f, 0}), out);
    ASSERT_EQ(out.contactCount, 2u);
    expectVec(out.normal, {1, 0});
    EXPECT_NEAR(out.penetration, 0.1f, 1e-5f);
    // The right face of A is at 0.5 and the left face of B at 0.4. Equal depths make B's face the
    // reference, so the contacts are the corners of A's face.
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(out.contacts[i].x, 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(out.contacts[0].y - out.contacts[1].y), 1.0f, 1e-5f);

    // The same seen from the other box: the normal still points from A to B.
    collidePolygonPolygon(shapeOf(unit, {0.9f, 0}), shapeOf(unit, {0, 0}), out);
    ASSERT_EQ(out.contactCount, 2u);
    expectVec(out.normal, {-1, 0});
    EXPECT_NEAR(out.penetration, 0.1f, 1e-5f);

    // Touching faces and separated boxes give nothing.
    out.contactCount = 7;
    collidePolygonPolygon(shapeOf(unit, {0, 0}), shapeOf(unit, {1, 0}), out);
    EXPECT_EQ(out.contactCount, 0u);
    // The boxes overlap along x, but the gap along y alone is enough to separate them.
    collidePolygonPolygon(shapeOf(unit, {0, 0}), shapeOf(unit, {0.5f, 3}), out);
    EXPECT_EQ(out.contactCount, 0u);

    // A box turned by 45 degrees pokes one corner 0.1 into a wide floor.
    const ColliderComponent floor = box(4, 1);
    const ColliderComponent diamond = box(1, 1, 3.14159265f / 4);
    const float reach = std::sqrt(0.5f);
    // The diamond's centre is its half diagonal above the floor's top at 0.5, less 0.1, so its
    // lowest corner sits at y = 0.4, x = 0.
    collidePolygonPolygon(shapeOf(floor, {0, 0}), shapeOf(diamond, {0, 0.5f + reach - 0.1f}), out);
    ASSERT_GE(out.contactCount, 1u);
    // Asserted before the loop below uses the count as its bound on the contacts array.
    ASSERT_LE(out.contactCount, 2u);
    expectVec(out.normal, {0, 1}, 1e-4f);
    EXPECT_NEAR(out.penetration, 0.1f, 1e-4f);
    for (std::uint32_t i = 0; i < out.contactCount; ++i) {
        // Every counted point lies inside the floor's top face.
        EXPECT_LE(out.contacts[i].y, 0.5f + 1e-4f);
        EXPECT_NEAR(out.contacts[i].x, 0.0f, 1e-4f);
    }
}

TEST(NarrowPhase, ReferenceFaceBiasAndClipping) {
    // a >= 0.95 b + 0.01 a.
    EXPECT_TRUE(biasGreaterThan(1.0f, 1.0f));
    EXPECT_FALSE(biasGreaterThan(-0.1f, -0.1f));  // equal depths: B's face is the reference
    // Depths are negative separations. Here -0.09 >= -0.095 - 0.0009 holds, while for equal depths
    // -0.1 >= -0.095 - 0.001 does not, so A's face has to be clearly shallower to be chosen.
    EXPECT_TRUE(biasGreaterThan(-0.09f, -0.1f));
    EXPECT_FALSE(biasGreaterThan(-0.2f, -0.1f));

    // Clipping keeps the inside points and adds the crossing.
    glm::vec2 face[2] = {{0, 0}, {2, 0}};
    // Keeps the side where x <= 1: (0, 0) stays and (2, 0) is replaced by the crossing at (1, 0).
    EXPECT_EQ(clipSegment({1, 0}, 1.0f, face), 2);
    expectVec(face[0], {0, 0});
    expectVec(face[1], {1, 0});
    glm::vec2 outside[2] = {{3, 0}, {4, 0}};
    EXPECT_EQ(clipSegment({1, 0}, 1.0f, outside), 0);
    expectVec(outside[0], {3, 0});  // untouched
}

TEST(NarrowPhase, ShapeHelpers) {
    const Circle c{{0, 0}, 1};
    // Unlike collideCircleCircle, which gives no contact for circles that just touch.
    EXPECT_TRUE(c.intersects(Circle{{2, 0}, 1}));  // touching counts
    EXPECT_FALSE(c.intersects(Circle{{2.01f, 0}, 1}));
    // The point lies at an angle of pi / 2, about 1.571, which falls between the 1.5 and 1.6 of
    // these two checks.
    EXPECT_TRUE(c.sectorContains(0.0f, 1.6f, {0, 0.5f}));
    EXPECT_FALSE(c.sectorContains(0.0f, 1.5f, {0, 0.5f}));
    EXPECT_FALSE(c.sectorContains(0.0f, 1.6f, {0, 1.5f}));  // outside the circle
    // The point's angle is about -3.12. A full turn later that is 3.16, just past the start at
    // 3.0, but the turn is not added.
    EXPECT_FALSE(c.sectorContains(3.0f, 1.0f, {-0.5f, -0.01f}));  // no wrap-around past pi
}

TEST(NarrowPhase, DispatchByColliderKind) {
    ColliderComponent circle(ColliderType::Circle);
    circle.setRadius(0.5f);
    ColliderComponent unit = box(1, 1);
    RigidBodyComponent round, square;
    round.setColliderLink(&circle);
    square.setColliderLink(&unit);
    round.position = {0.8f, 0};
    square.position = {0, 0};

    // The same pair in both orders: swapping the bodies may only flip the normal, while contact
    // point and depth stay equal.
    Manifold circleFirst;
    circleFirst.bodyA = &round;
    circleFirst.bodyB = &square;
    PhysicsSystem::narrowPhase(circleFirst);
    Manifold polygonFirst;
    polygonFirst.bodyA = &square;
    polygonFirst.bodyB = &round;
    PhysicsSystem::narrowPhase(polygonFirst);

    ASSERT_EQ(circleFirst.contact.contactCount, 1u);
    ASSERT_EQ(polygonFirst.contact.contactCount, 1u);
    expectVec(circleFirst.contact.normal, {-1, 0});
    expectVec(polygonFirst.contact.normal, {1, 0});  // from the polygon towards the circle
    expectVec(polygonFirst.contact.contacts[0], circleFirst.contact.contacts[0]);
    EXPECT_FLOAT_EQ(polygonFirst.contact.penetration, circleFirst.contact.penetration);

    // Boxes: the pair search's test counts touching boxes; the centred form
    // puts a's box around its position.
    EXPECT_TRUE(PhysicsSystem::boxesOverlap(round, square));
    // Each box is padded on both sides, so at this distance the padded edges just meet. The check
    // at 1.01 below holds only while the padding is under 0.005.
    round.position = {1.0f + 2 * ColliderComponent::kBoundsPadding, 0};
    EXPECT_TRUE(PhysicsSystem::boxesOverlap(round, square));
    round.position = {1.01f, 0};
    EXPECT_FALSE(PhysicsSystem::boxesOverlap(round, square));
}

TEST(NarrowPhase, SolverSteps) {
    ColliderComponent heavy(ColliderType::Circle), ground = box(4, 1);
    heavy.setRadius(0.5f);
    ground.computeMass(0.0f);  // immovable
    RigidBodyComponent a, b;
    a.setColliderLink(&heavy);
    b.setColliderLink(&ground);

    // The manifold is filled by hand instead of by narrowPhase. The circle's edge and the ground's
    // top really just meet at y = 0.5; the penetration of 0.11 is set only to give
    // correctPositions something to work on.
    Manifold m;
    m.bodyA = &a;
    m.bodyB = &b;
    m.contact.contactCount = 1;
    m.contact.normal = {0, 1};
    m.contact.contacts[0] = {0, 0.5f};
    m.contact.penetration = 0.11f;
    a.material.restitution = 0.4f;
    b.material.restitution = 0.2f;
    a.position = {0, 0};
    b.position = {0, 1};

    // Slow: a resting contact does not bounce.
    a.velocity = {0, 0.3f};
    // One step of gravity adds 0.016 * 25 = 0.4 to the speed: 0.3 is below that, the 5 used next
    // well above.
    m.initialize(0.016f, {0, 25});
    EXPECT_EQ(m.restitution, 0.0f);
    // Fast: the averaged restitution.
    a.velocity = {0, 5};
    m.initialize(0.016f, {0, 25});
    // (0.4 + 0.2) / 2.
    EXPECT_FLOAT_EQ(m.restitution, 0.3f);

    // Approaching: the impulse reverses the normal speed by the restitution.
    m.applyImpulse();
    // -0.3 * 5 = -1.5, using the restitution that the last initialize call stored.
    EXPECT_NEAR(a.velocity.y, -1.5f, 1e-4f);
    EXPECT_EQ(b.velocity, glm::vec2(0.0f));
    // Separating now: a second pass changes nothing.
    m.applyImpulse();
    EXPECT_NEAR(a.velocity.y, -1.5f, 1e-4f);

    // 65% of the overlap beyond 0.01, all on the movable body.
    m.correctPositions();
    // 0.65 * (0.11 - 0.01) = 0.065, against the normal and so away from the ground.
    EXPECT_NEAR(a.position.y, -0.065f, 1e-6f);
    EXPECT_EQ(b.position, glm::vec2(0, 1));
}
