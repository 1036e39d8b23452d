// Non-finite numbers (NaN, infinities, and finite values whose results
// overflow) handed to physics, combat and raycasts: every entry point ignores
// them with one error line, and one bad number never reaches another body.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/collision/oska_collision_utils.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_combat_system.h"
#include "engine/physics/oska_physics_system.h"
#include "engine/physics/oska_ray.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kHuge = 3e38f;  // finite, but twice of it is not

// Error lines of physics, combat and raycasts captured so far (the engine's
// asset jobs may report missing textures at any step).
int errorLines(const test::LogCapture& log) {
    // An error counts when its text contains one of these names anywhere. An entry point that
    // reports under another name has to be added here, or its errors go uncounted.
    static const char* const kUnits[] = {"PhysicsSystem->",      "RigidBodyComponent->", "ColliderComponent->",
                                         "DistanceConstraint->", "CombatComponent->",    "CombatSystem->",
                                         "Area->raycast",        "raycastCircle",        "raycastPolygon"};
    int n = 0;
    for (const auto& e : log.entries()) {
        if (e.level != LOG_ERROR) continue;
        for (const char* unit : kUnits) {
            if (e.text.find(unit) != std::string::npos) {
                ++n;
                // Stops at the first match, so a line that mentions two of the names still counts
                // once.
                break;
            }
        }
    }
    return n;
}

// Appended to failed checks, so the report shows what was logged and not just a wrong count.
std::string allLines(const test::LogCapture& log) {
    std::string out;
    for (const auto& e : log.entries()) out += e.text + "\n";
    return out;
}

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct NonFiniteWorld : ::testing::Test {
    NonFiniteWorld() : area(game.createArea()) {}
    // Runs before the members are destroyed, so the entities go while the game that made the area
    // is still alive.
    ~NonFiniteWorld() override { area.clearEntities(); }

    Entity* ball(const char* name, glm::vec2 at, float radius = 0.5f) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0});
        e->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(radius);
        RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
        // Family and mask share the same bit for balls and floor, so they collide with one
        // another. The rays further down use mask 1 to find a ball.
        b->collide_family = 1;
        b->collide_against = 1;
        b->setUseGravity(true);
        return e;
    }
    // An immovable box centred on `at`.
    Entity* floor(glm::vec2 at, glm::vec2 size) {
        Entity* e = area.createEntity("Floor");
        e->transform().setPosition({at, 0});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        c->setBox(size.x, size.y);
        // The argument is a density. Zero, together with the cleared flags below, stands for a
        // body that neither collisions nor gravity move.
        c->computeMass(0.0f);
        RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
        b->collide_family = 1;
        b->collide_against = 1;
        b->flags = 0;
        return e;
    }
    // This helper and the next dereference without a check, so the entity must already have the
    // component.
    static RigidBodyComponent& body(Entity* e) { return *e->getComponent<RigidBodyComponent>(); }
    static ColliderComponent& collider(Entity* e) { return *e->getComponent<ColliderComponent>(); }

    // Declared before the reference below because the constructor gets the area from it, and
    // members are initialised in declaration order.
    test::HeadlessGame game;
    Area& area;
};

// Everything a body operation may change.
struct BodyState {
    // The snapshot in of() fills these fields by position, so the order here and there must stay
    // the same. It also takes the owner's rotation and the collider's angle, because turning a
    // body can touch both.
    glm::vec2 velocity, force;
    float angularVelocity, torque, turn, colliderAngle;

    static BodyState of(Entity* e) {
        const RigidBodyComponent& b = *e->getComponent<RigidBodyComponent>();
        return {b.velocity,
                b.force,
                b.angularVelocity,
                b.torque,
                e->transform().localRotation().z,
                e->getComponent<ColliderComponent>()->angle};
    }
    // Floats are compared with ==, and NaN differs even from itself. A snapshot holding NaN
    // therefore never equals another one, so "unchanged" also rules out a NaN that was there
    // before.
    bool operator==(const BodyState&) const = default;
};

// Everything a collider operation may change.
struct ColliderState {
    float inertia, invInertia, mass, invMass, radius, density, angle;
    float m00, m01, m10, m11, x0, y0, x1, y1;
    std::uint32_t vertexCount;
    // The vectors are copied, so a later change to the collider's polygon cannot alter the
    // snapshot taken before it.
    std::vector<glm::vec2> vertices, normals;

    static ColliderState of(const ColliderComponent& c) {
        // Filled by position, so a field added to the struct must be added at the same place here.
        // Otherwise values of the same type could land in the wrong field without a compile error.
        return {c.inertia,   c.invInertia,   c.mass,         c.invMass,      c.circle_radius,    c.density,
                c.angle,     c.rotation.m00, c.rotation.m01, c.rotation.m10, c.rotation.m11,     c.bounds.x0,
                c.bounds.y0, c.bounds.x1,    c.bounds.y1,    c.vertexCount,  c.polygon_vertices, c.polygon_normals};
    }
    bool operator==(const ColliderState&) const = default;
};

}  // namespace

// ---- rigid bodies and colliders ---------------------------------------------------

TEST_F(NonFiniteWorld, BodyOperationsIgnoreNonFiniteValues) {
    using Call = std::function<void(RigidBodyComponent&)>;
    struct Case {
        const char* what;
        Call call;
        const char* function;  // as the error line names it; null: the call is finite and takes effect
        // Brings the body into a special state before the snapshot and before the log is captured.
        // The default does nothing, so most rows leave it out.
        Call setup = [](RigidBodyComponent&) {};
    } cases[] = {
        {"finite velocity",
         [](RigidBodyComponent& b) {
             b.setVelocity({1, 2});
         },
         nullptr},
        {"NaN velocity",
         [](RigidBodyComponent& b) {
             b.setVelocity({kNaN, 0});
         },
         "setVelocity"},
        {"infinite velocity",
         [](RigidBodyComponent& b) {
             b.setVelocity({0, -kInf});
         },
         "setVelocity"},
        {"finite angular velocity", [](RigidBodyComponent& b) { b.setAngularVelocity(3); }, nullptr},
        {"NaN angular velocity", [](RigidBodyComponent& b) { b.setAngularVelocity(kNaN); }, "setAngularVelocity"},
        {"finite force",
         [](RigidBodyComponent& b) {
             b.addForce({1, 0});
         },
         nullptr},
        {"NaN force",
         [](RigidBodyComponent& b) {
             b.addForce({kNaN, 1});
         },
         "addForce"},
        {"force overflowing the sum",
         [](RigidBodyComponent& b) {
             // Each force is finite by itself, but setup has already added the same one: 3e38 +
             // 3e38 = 6e38, beyond the largest float of about 3.4e38. The check has to look at the
             // sum and not just at the argument.
             b.addForce({kHuge, 0});
         },
         "addForce",
         [](RigidBodyComponent& b) {
             b.addForce({kHuge, 0});
         }},
        {"infinite acceleration",
         [](RigidBodyComponent& b) {
             b.addAcceleration({0, kInf});
         },
         "addAcceleration"},
        {"NaN impulse",
         [](RigidBodyComponent& b) {
             b.applyImpulse({kNaN, 0}, {1, 0});
         },
         "applyImpulse"},
        {"NaN contact offset",
         [](RigidBodyComponent& b) {
             // The impulse is fine and the offset is not. The offset matters for the spin alone,
             // yet the whole call must be refused, or the velocity would change and the spin would
             // not.
             b.applyImpulse({0, 1}, {kNaN, 0});
         },
         "applyImpulse"},
        {"impulse overflowing the velocity",
         [](RigidBodyComponent& b) {
             // Impulse and offset are both finite. The velocity change is the impulse times the
             // inverse mass, which is large for this light box, so it is the result that leaves
             // the float range.
             b.applyImpulse({kHuge, 0}, {0, 0});
         },
         "applyImpulse"},
        {"infinite linear impulse",
         [](RigidBodyComponent& b) {
             b.applyLinearImpulse({kInf, 0});
         },
         "applyLinearImpulse"},
        {"finite orientation", [](RigidBodyComponent& b) { b.setOrientation(0.5f); }, nullptr},
        {"NaN orientation", [](RigidBodyComponent& b) { b.setOrientation(kNaN); }, "setOrientation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts with a new body, so nothing left by the row before can hide a change or
        // cause one.
        area.clearEntities();
        // A light box (the impulse rows need a small mass to overflow).
        Entity* e = area.createEntity("Box");
        ColliderComponent* collider = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        collider->setBox(0.1f, 0.1f);
        RigidBodyComponent& b = *e->addComponent<RigidBodyComponent>();
        // No step runs between creating the body and the call, so the test links the collider
        // itself.
        b.setColliderLink(collider);
        // A non-zero start tells a refused call, which keeps the old velocity, from one that
        // resets it to zero.
        b.velocity = {0.5f, 0};
        c.setup(b);
        const BodyState before = BodyState::of(e);

        // Capturing starts after setup and snapshot, so the count belongs to the one call under
        // test.
        test::LogCapture log;
        c.call(b);
        const BodyState after = BodyState::of(e);
        if (!c.function) {
            // The finite rows guard against the opposite mistake: an operation that refuses
            // everything would pass all the others.
            EXPECT_FALSE(after == before);
            EXPECT_EQ(errorLines(log), 0) << allLines(log);
            continue;
        }
        EXPECT_TRUE(after == before);
        // Equality alone is not enough, because two equal infinities compare as the same.
        EXPECT_TRUE(finite(after.velocity) && finite(after.force) && std::isfinite(after.angularVelocity));
        EXPECT_EQ(errorLines(log), 1) << allLines(log);
        EXPECT_TRUE(log.contains(std::string("RigidBodyComponent->") + c.function)) << allLines(log);
    }
}

TEST_F(NonFiniteWorld, ColliderOperationsIgnoreNonFiniteValues) {
    struct Case {
        const char* what;
        ColliderType type;
        std::function<void(ColliderComponent&)> call;
        bool refused;
    } cases[] = {
        {"finite density", ColliderType::Circle, [](ColliderComponent& c) { c.computeMass(2); }, false},
        {"NaN density", ColliderType::Circle, [](ColliderComponent& c) { c.computeMass(kNaN); }, true},
        {"infinite density", ColliderType::Polygon, [](ColliderComponent& c) { c.computeMass(kInf); }, true},
        // A mass so small that its inverse is infinite.
        {"density too small to invert", ColliderType::Circle, [](ColliderComponent& c) { c.computeMass(1e-40f); },
         true},
        {"density overflowing the mass", ColliderType::Polygon, [](ColliderComponent& c) { c.computeMass(kHuge); },
         true},
        {"finite radius", ColliderType::Circle, [](ColliderComponent& c) { c.setRadius(2); }, false},
        {"NaN radius", ColliderType::Circle, [](ColliderComponent& c) { c.setRadius(kNaN); }, true},
        {"infinite radius", ColliderType::Circle, [](ColliderComponent& c) { c.setRadius(kInf); }, true},
        {"NaN polygon point", ColliderType::Polygon,
         [](ColliderComponent& c) {
             // A refused shape is reported twice over, by the result and by the error line. The
             // state comparison later shows that the three good points were not taken either.
             EXPECT_FALSE(c.setPolygon({{0, 0}, {2, 0}, {kNaN, 1}, {0, 1}}));
         },
         true},
        {"infinite box", ColliderType::Polygon, [](ColliderComponent& c) { EXPECT_FALSE(c.setBox(kInf, 1)); }, true},
        {"finite angle", ColliderType::Polygon, [](ColliderComponent& c) { c.setAngle(1); }, false},
        {"NaN angle", ColliderType::Polygon, [](ColliderComponent& c) { c.setAngle(kNaN); }, true},
        {"infinite angle", ColliderType::Polygon, [](ColliderComponent& c) { c.setAngle(-kInf); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColliderComponent collider(c.type);
        if (c.type == ColliderType::Polygon) {
            // A 1 by 2 box has an area of 2, which is what lets the largest finite density
            // overflow: 2 * 3e38 = 6e38.
            ASSERT_TRUE(collider.setBox(1, 2));
        } else {
            collider.setRadius(0.5f);
        }
        // Taken after the shape is set, so it includes the mass, inertia, bounds and normals that
        // go with it. A refused call may not leave any of these half updated.
        const ColliderState before = ColliderState::of(collider);
        test::LogCapture log;
        c.call(collider);
        if (!c.refused) {
            EXPECT_FALSE(ColliderState::of(collider) == before);
            EXPECT_EQ(errorLines(log), 0) << allLines(log);
            continue;
        }
        EXPECT_TRUE(ColliderState::of(collider) == before);
        EXPECT_EQ(errorLines(log), 1) << allLines(log);
        // The name of the operation is not checked here, just that the collider reported the
        // error.
        EXPECT_TRUE(log.contains("ColliderComponent->")) << allLines(log);
    }
}

// Two balls side by side on a floor, one of them spoilt by a number written
// straight into the component (as a script or a file can): its neighbour and
// the floor stay untouched, the spoilt ball is put right or left out, and the
// error is told once however many steps follow.
TEST_F(NonFiniteWorld, ABadNumberInOneBodyNeverReachesItsNeighbours) {
    struct Case {
        const char* what;
        // Gets the entity and not the body, since some rows spoil the transform or the collider
        // instead.
        std::function<void(Entity*)> spoil;
    } cases[] = {
        {"NaN velocity",
         [](Entity* e) {
             // Writes the field directly, past the setter that would have refused the value. The
             // physics step has to notice it by itself.
             body(e).velocity = {kNaN, kNaN};
         }},
        {"infinite velocity", [](Entity* e) { body(e).velocity.x = kInf; }},
        {"NaN angular velocity", [](Entity* e) { body(e).angularVelocity = kNaN; }},
        {"NaN restitution", [](Entity* e) { body(e).material.restitution = kNaN; }},
        {"NaN position of the owner",
         [](Entity* e) {
             // Here the bad number sits in the owner's transform, from where it would enter the
             // body's position.
             e->transform().setPosition({kNaN, 0.5f, 0});
         }},
        {"NaN rotation of the owner", [](Entity* e) { e->transform().setRotationRadf(kNaN); }},
        {"NaN radius written directly", [](Entity* e) { collider(e).circle_radius = kNaN; }},
        {"infinite inverse mass written directly", [](Entity* e) { collider(e).invMass = kInf; }},
        // Finite, but its weight overflows: the step would make it infinite.
        {"a weight beyond the float range", [](Entity* e) { collider(e).computeMass(1e38f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        area.clearEntities();
        // Each case as a run of its own: a body's mistake is said once a run.
        game.engine().mistakes().clear();
        // "Down" is the way the project's gravity pulls.
        const float down = game.engine().projectSettings().gravity > 0 ? 1.0f : -1.0f;
        // The floor is 1 thick and its centre lies half a unit towards "down", so its surface is
        // at y = 0 whichever way gravity pulls.
        Entity* ground = floor({0, 0.5f * down}, {20, 1});
        // With a radius of 0.5 and the centre 0.49 from the surface, the ball starts 0.01 inside
        // the floor and is in contact from the first step.
        Entity* spoilt = ball("Spoilt", {0, -0.49f * down});
        // The centres are 0.98 apart while the radii add up to 1, so the balls overlap by 0.02.
        // This contact is the path by which a bad number could spread.
        Entity* neighbour = ball("Neighbour", {0.98f, -0.49f * down});
        game.step(20);  // settled: both rest on the floor, touching each other
        // If the healthy neighbour were already broken here, the checks after spoiling would blame
        // the wrong cause.
        ASSERT_TRUE(finite(body(neighbour).velocity));

        test::LogCapture log;
        c.spoil(spoilt);
        game.step(30);

        // The floor is checked too: it touches both balls, so it could take up a bad number and
        // pass it on.
        for (Entity* e : {ground, neighbour}) {
            SCOPED_TRACE(e->name());
            EXPECT_TRUE(finite(body(e).velocity));
            EXPECT_TRUE(std::isfinite(body(e).angularVelocity));
            EXPECT_TRUE(finite(e->transform().worldPosition()));
            EXPECT_TRUE(finite(body(e).position));
        }
        // The neighbour still rests on the floor, near where it was.
        EXPECT_NEAR(neighbour->transform().worldPosition().y, -0.49f * down, 0.1f);
        // A finite but huge velocity would pass the checks above, so the neighbour must also be
        // slow, as a resting ball is.
        EXPECT_LT(glm::length(body(neighbour).velocity), 1.0f);
        // The spoilt body's own state is whole again, or it sits out the steps
        // where it was.
        EXPECT_TRUE(finite(body(spoilt).velocity));
        EXPECT_TRUE(std::isfinite(body(spoilt).angularVelocity));
        EXPECT_TRUE(finite(body(spoilt).position));
        EXPECT_TRUE(std::isfinite(body(spoilt).material.restitution));
        // Thirty steps went by since the spoiling, so a body reported again at each step would
        // give far more than one line.
        EXPECT_EQ(errorLines(log), 1) << allLines(log);
        // The message has to name the entity, or a user could not find the bad one among many.
        EXPECT_TRUE(log.contains("Spoilt")) << allLines(log);
    }
}

TEST_F(NonFiniteWorld, ANonFiniteGravitySettingIsIgnored) {
    Entity* falling = ball("Falling", {0, 0});
    game.step();
    const float g = game.engine().projectSettings().gravity;
    // With zero gravity the expected speeds below would all be zero and the test would prove
    // nothing.
    ASSERT_NE(g, 0.0f);
    // The speed gained from rest in a single step, used below as the unit of measure.
    const float speed = body(falling).velocity.y;

    test::LogCapture log;
    game.engine().projectSettings().gravity = kNaN;
    game.step(5);
    // The last good gravity goes on pulling.
    EXPECT_TRUE(finite(body(falling).velocity));
    // One step before the bad setting and five after it make six equal gains. Had the bad setting
    // switched gravity off, the speed would have stayed at one.
    EXPECT_NEAR(body(falling).velocity.y, speed * 6, 1e-3f);
    EXPECT_EQ(errorLines(log), 1) << allLines(log);

    // A good value again is taken at once.
    game.engine().projectSettings().gravity = 0;
    // Zero is a good value and not a missing one: the ball keeps its speed of six gains, where the
    // remembered gravity would have made it seven.
    game.step();
    EXPECT_NEAR(body(falling).velocity.y, speed * 6, 1e-3f);
    EXPECT_EQ(errorLines(log), 1) << allLines(log);
    game.engine().projectSettings().gravity = g;
}

TEST_F(NonFiniteWorld, ARopeBetweenCoincidingBodiesStaysFinite) {
    Entity* a = ball("A", {0, 0});
    Entity* b = ball("B", {0, 0});
    // No step runs here, so the bodies are brought in line with their transforms by hand before
    // the constraint uses them.
    PhysicsSystem::syncBodies(area.activeComponents.pool<RigidBodyComponent>());
    // A negative rest length is always "stretched", even with no distance
    // between the anchors, and then there is no direction to pull in.
    DistanceConstraint rope(-1, 1);
    // Both anchors are at the same point, and dividing the zero offset by its zero length would
    // give NaN. The velocities must stay finite instead.
    rope.apply(body(a), body(b), 0.016f);
    EXPECT_TRUE(finite(body(a).velocity));
    EXPECT_TRUE(finite(body(b).velocity));

    test::LogCapture log;
    DistanceConstraint bad(0, kNaN);
    // Moves the balls 3 apart, so a rope of rest length 0 is stretched and has a direction. The
    // NaN is then all that is left to refuse.
    b->transform().setPosition({3, 0, 0});
    PhysicsSystem::syncBodies(area.activeComponents.pool<RigidBodyComponent>());
    bad.apply(body(a), body(b), 0.016f);
    EXPECT_TRUE(finite(body(a).velocity));
    EXPECT_TRUE(finite(body(b).velocity));
    EXPECT_EQ(errorLines(log), 1) << allLines(log);
}

// ---- raycasts ---------------------------------------------------------------------

TEST_F(NonFiniteWorld, RaysWithNonFiniteNumbersHitNothing) {
    Entity* target = ball("Target", {5, 0});
    body(target).setUseGravity(false);
    // No step runs in this test, so this call puts the body where its transform is, ready for the
    // ray.
    PhysicsSystem::syncBodies(area.activeComponents.pool<RigidBodyComponent>());
    struct Case {
        const char* what;
        glm::vec2 origin, direction;
        // In the last row all numbers are finite, but the end of the ray is not: 2 * 3e38 = 6e38
        // overflows. Checking the inputs one by one would miss it.
        float length;
    } cases[] = {
        {"finite", {0, 0}, {1, 0}, 10},
        {"NaN direction", {0, 0}, {kNaN, 0}, 10},
        {"NaN direction on both axes", {0, 0}, {kNaN, kNaN}, 10},
        {"infinite direction", {0, 0}, {kInf, 0}, 10},
        {"NaN origin", {kNaN, 0}, {1, 0}, 10},
        {"infinite origin", {-kInf, 0}, {1, 0}, 10},
        {"NaN length", {0, 0}, {1, 0}, kNaN},
        {"infinite length", {0, 0}, {1, 0}, kInf},
        {"end beyond the float range", {0, 0}, {2, 0}, kHuge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ray r;
        r.origin = c.origin;
        r.direction = c.direction;
        r.length = c.length;
        r.mask = 1;
        // Distance and contact count start with values that no hit would give, so the checks can
        // tell "left alone" from "set to zero".
        float distance = -1;
        ContactData hit;
        hit.contactCount = 7;
        test::LogCapture log;
        Entity* got = area.raycast(r, &distance, &hit);
        if (std::string(c.what) == "finite") {
            EXPECT_EQ(got, target);
            // The ball's centre is at x = 5 and its radius is 0.5, so the ray from the origin
            // meets the surface at 4.5.
            EXPECT_NEAR(distance, 4.5f, 1e-5f);
            EXPECT_EQ(errorLines(log), 0) << allLines(log);
            continue;
        }
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(distance, -1.0f);
        // A refused ray leaves both outputs as the caller had them, so callers must look at the
        // returned entity before using them.
        EXPECT_EQ(hit.contactCount, 7u);
        EXPECT_EQ(errorLines(log), 1) << allLines(log);
        EXPECT_TRUE(log.contains("Area->raycast")) << allLines(log);
    }

    // The segment tests alone refuse a non-finite segment as well.
    ColliderComponent box(ColliderType::Polygon);
    box.setBox(1, 1);
    // The shape points into the vertex and normal arrays of the box, so the box must outlive it
    // and keep its polygon. The 4 is the number of corners.
    const PolygonShape shape{{5, 0}, box.polygon_vertices.data(), box.polygon_normals.data(), box.rotation, 4};
    test::LogCapture log;
    ContactData out;
    out.contactCount = 3;
    // Unlike the area's raycast, the segment tests do write to the output: the count of 3 put in
    // beforehand must come back as 0.
    raycastCircle(Circle{{5, 0}, 1}, {0, 0}, {kNaN, 0}, out, -1);
    EXPECT_EQ(out.contactCount, 0u);
    out.contactCount = 3;
    raycastPolygon(shape, {0, kInf}, {10, 0}, out, -1);
    EXPECT_EQ(out.contactCount, 0u);
    out.contactCount = 3;
    // Both end points are good here and just the last argument is NaN, so it needs a check of its
    // own.
    raycastPolygon(shape, {0, 0}, {10, 0}, out, kNaN);
    EXPECT_EQ(out.contactCount, 0u);
    // One line for each of the three calls above.
    EXPECT_EQ(errorLines(log), 3) << allLines(log);
}

// ---- combat -----------------------------------------------------------------------

namespace {

class HealthWatcher : public Behavior {
public:
    // The flag signs the behaviour up for health changes; without it the counter could stay at
    // zero and the refused rows would pass for the wrong reason.
    explicit HealthWatcher(Entity* owner) : Behavior(owner) { setFlags(HEALTH_CHANGED); }
    const char* getName() const override { return "HealthWatcher"; }
    // Counts calls and ignores the amounts, which the test reads from the component.
    void onHealthChanged(float, float, float) override { ++calls; }
    int calls = 0;
};

}  // namespace

TEST_F(NonFiniteWorld, CombatIgnoresNonFiniteDamageAndHealing) {
    using Call = std::function<void(CombatComponent & target, CombatComponent & attacker)>;
    // A bad amount is caught in takeDamage, but a bad time gets as far as changeHealth, so the
    // function named in the error depends on which argument is broken. The attack rows end in the
    // same two functions.
    struct Case {
        const char* what;
        Call call;
        const char* function;  // as the error line names it; null: nothing refused
        int accepted;          // changes that went through
        // Health after the steps that follow the call, not right after it.
        float healthAfter;
    } cases[] = {
        {"finite damage", [](CombatComponent& t, CombatComponent&) { t.takeDamage(20, 0); }, nullptr, 1, 80},
        {"NaN damage", [](CombatComponent& t, CombatComponent&) { t.takeDamage(kNaN, 0); }, "takeDamage", 0, 100},
        {"infinite damage", [](CombatComponent& t, CombatComponent&) { t.takeDamage(kInf, 0); }, "takeDamage", 0, 100},
        {"NaN damage time", [](CombatComponent& t, CombatComponent&) { t.takeDamage(20, kNaN); }, "changeHealth", 0,
         100},
        {"NaN healing", [](CombatComponent& t, CombatComponent&) { t.changeHealth(kNaN, 0); }, "changeHealth", 0, 100},
        {"infinite healing", [](CombatComponent& t, CombatComponent&) { t.changeHealth(-kInf, 1); }, "changeHealth", 0,
         100},
        {"infinite healing time", [](CombatComponent& t, CombatComponent&) { t.changeHealth(-10, kInf); },
         "changeHealth", 0, 100},
        // The first is taken (and clamped to the maximum), the second would
        // leave the float range.
        {"healing overflowing the target",
         [](CombatComponent& t, CombatComponent&) { t.changeHealth(kHuge, 0), t.changeHealth(kHuge, 0); },
         "changeHealth", 1, 100},
        {"NaN armour", [](CombatComponent& t, CombatComponent&) { t.armor = kNaN, t.takeDamage(20, 0); }, "takeDamage",
         0, 100},
        {"attack scaled by NaN", [](CombatComponent& t, CombatComponent& a) { a.attackScaled(t, kNaN); }, "takeDamage",
         0, 100},
        {"attacker with infinite attack",
         [](CombatComponent& t, CombatComponent& a) { a.attack_amt = -kInf, a.attack(t); }, "takeDamage", 0, 100},
        {"attacker with NaN attack time",
         [](CombatComponent& t, CombatComponent& a) { a.attack_speed = kNaN, a.attackEntity(*t.owner()); },
         "changeHealth", 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        area.clearEntities();
        Entity* targetEntity = area.createEntity("Target");
        targetEntity->addComponent<CombatComponent>(CombatEntityType::NEUTRAL);
        HealthWatcher* watcher = targetEntity->add<HealthWatcher>();
        CombatComponent* attacker =
            area.createEntity("Attacker")->addComponent<CombatComponent>(CombatEntityType::NEUTRAL);
        // Fetched after the attacker's component has been added, so the test does not rely on the
        // first component staying in place.
        CombatComponent* target = targetEntity->getComponent<CombatComponent>();

        test::LogCapture log;
        c.call(*target, *attacker);
        // A refused change must not be announced to behaviours either.
        EXPECT_EQ(watcher->calls, c.accepted);
        // Checked before any step, while an accepted change is still waiting in the list.
        EXPECT_EQ(target->healthChanges.size(), static_cast<std::size_t>(c.accepted));
        EXPECT_TRUE(std::isfinite(target->targetHealth));
        // The target starts at 100, and a refused change may not move even the value that health
        // is heading for.
        if (c.accepted == 0) {
            EXPECT_EQ(target->targetHealth, 100);
        }
        EXPECT_EQ(errorLines(log), c.function ? 1 : 0) << allLines(log);
        if (c.function) {
            EXPECT_TRUE(log.contains(std::string("CombatComponent->") + c.function)) << allLines(log);
        }
        // The waiting changes reach the health during these steps, so a bad number that slipped
        // into the list would show up here.
        game.step(3);
        // Looked up again by name, so the checks do not depend on a pointer from before the steps.
        target = area.findEntity("Target")->getComponent<CombatComponent>();
        EXPECT_TRUE(std::isfinite(target->health));
        EXPECT_TRUE(std::isfinite(target->targetHealth));
        // Comparisons with NaN are false, so a broken health could be taken for death or hide it.
        EXPECT_FALSE(target->isDead());
        EXPECT_FLOAT_EQ(target->health, c.healthAfter);
    }
}

// Values written straight into the component (a script, a file, the editor, a
// timeline) are put right at the combat system's next step, once.
TEST_F(NonFiniteWorld, CombatPutsRightNonFiniteValuesWrittenDirectly) {
    struct Case {
        const char* what;
        std::function<void(CombatComponent&)> spoil;
    } cases[] = {
        {"NaN maximum health", [](CombatComponent& c) { c.max_health = kNaN; }},
        {"NaN minimum health", [](CombatComponent& c) { c.min_health = kNaN; }},
        {"infinite minimum health", [](CombatComponent& c) { c.min_health = kInf; }},
        {"NaN health", [](CombatComponent& c) { c.health = kNaN; }},
        {"NaN target health", [](CombatComponent& c) { c.targetHealth = kNaN; }},
        {"NaN armour", [](CombatComponent& c) { c.armor = kNaN; }},
        {"infinite least damage", [](CombatComponent& c) { c.min_damage_taken = kInf; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        area.clearEntities();
        CombatComponent* combat =
            area.createEntity("Fighter")->addComponent<CombatComponent>(CombatEntityType::NEUTRAL);
        // Starts before the spoiling, although the error is expected from the step: writing a
        // field logs nothing.
        test::LogCapture log;
        c.spoil(*combat);
        game.step(5);
        combat = area.findEntity("Fighter")->getComponent<CombatComponent>();
        // Covers the attack fields too, which no row spoils, so a repair that damages another
        // field is caught.
        for (float v : {combat->max_health, combat->min_health, combat->health, combat->targetHealth, combat->armor,
                        combat->min_damage_taken, combat->attack_amt, combat->attack_speed}) {
            EXPECT_TRUE(std::isfinite(v));
        }
        EXPECT_FALSE(combat->isDead());
        // Whichever field was spoilt, the fighter ends at its starting health, so a bad limit may
        // not drag the health along.
        EXPECT_FLOAT_EQ(combat->health, 100);
        // Five steps and one line: once the value is repaired there is nothing left to report.
        EXPECT_EQ(errorLines(log), 1) << allLines(log);

        // Damage works as before.
        combat->takeDamage(20, 0);
        // 100 - 20 = 80 shows that the repaired limits and armour neither block nor alter ordinary
        // damage.
        game.step();
        EXPECT_FLOAT_EQ(combat->health, 80);
    }

    // A step of no finite length changes nothing.
    CombatComponent* combat = area.findEntity("Fighter")->getComponent<CombatComponent>();
    // Given a time of 1, this change is still waiting in the list when the bad step comes. The
    // fighter is the one left over from the last row.
    combat->takeDamage(20, 1);
    const float before = combat->health;
    test::LogCapture log;
    combat->updateHealth(kNaN);
    EXPECT_EQ(combat->health, before);
    // The waiting change is kept: a bad step neither applies nor drops it.
    EXPECT_EQ(combat->healthChanges.size(), 1u);
    EXPECT_EQ(errorLines(log), 1) << allLines(log);
}
