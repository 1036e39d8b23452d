/*
 * Changes a body's motion on request and works out the pull of a rope between two bodies. The
 * velocity, force and impulse operations compute their result in locals, test it, and store it
 * last, so a refused call leaves nothing half applied. A rope reads both bodies' positions,
 * velocities and inverse masses, then feeds one impulse back through applyLinearImpulse with
 * opposite signs.
 */
#include "engine/physics/oska_rigid_body_component.h"

#include <cmath>

#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"

namespace oska {

namespace {
// The z part of the 3D cross product: (1, 0) with (0, 2) gives 2, and swapping the two flips the
// sign.
float cross(const glm::vec2& a, const glm::vec2& b) { return a.x * b.y - a.y * b.x; }
}  // namespace

// A new body starts on the shared static collider, so impulses and accelerations do nothing until
// setColliderLink gives it another one.
RigidBodyComponent::RigidBodyComponent() : m_collider(getStaticCollider()) {}

bool RigidBodyComponent::hasOwnCollider() const { return m_collider && m_collider != getStaticCollider(); }

bool RigidBodyComponent::setVelocity(const glm::vec2& v) {
    if (!isFiniteVec2(v)) {
        OSKA_ERROR("A non-finite velocity (%g, %g) is ignored.", v.x, v.y);
        return false;
    }
    velocity = v;
    return true;
}

bool RigidBodyComponent::setAngularVelocity(float radiansPerSecond) {
    if (!std::isfinite(radiansPerSecond)) {
        OSKA_ERROR("A non-finite angular velocity (%g) is ignored.", radiansPerSecond);
        return false;
    }
    angularVelocity = radiansPerSecond;
    return true;
}

void RigidBodyComponent::addAcceleration(const glm::vec2& acceleration) {
    if (!hasOwnCollider()) return;
    // The sum is tested rather than the argument, because two finite values can still add up to
    // infinity.
    const glm::vec2 added = force + m_collider->mass * acceleration;
    if (!isFiniteVec2(added)) {
        OSKA_ERROR("A non-finite force from the acceleration (%g, %g) is ignored.", acceleration.x, acceleration.y);
        return;
    }
    force = added;
}

// Unlike addAcceleration this needs no mass, so force gathers even on a body without a collider of
// its own.
void RigidBodyComponent::addForce(const glm::vec2& f) {
    const glm::vec2 added = force + f;
    if (!isFiniteVec2(added)) {
        OSKA_ERROR("A non-finite force from (%g, %g) is ignored.", f.x, f.y);
        return;
    }
    force = added;
}

void RigidBodyComponent::applyImpulse(const glm::vec2& impulse, const glm::vec2& contactOffset) {
    if (!hasOwnCollider()) return;
    const glm::vec2 v = velocity + m_collider->invMass * impulse;
    // With offset (1, 0), impulse (0, 2) and invInertia 0.5 the cross product is 2, so the angular
    // velocity grows by 1.
    const float w =
        (flags & ROTATES) ? angularVelocity + m_collider->invInertia * cross(contactOffset, impulse) : angularVelocity;
    // The offset is tested by itself because a body that does not rotate never uses it in w, and a
    // bad one would go unnoticed.
    if (!isFiniteVec2(v) || !std::isfinite(w) || !isFiniteVec2(contactOffset)) {
        OSKA_ERROR("A non-finite impulse (%g, %g) at (%g, %g) is ignored.", impulse.x, impulse.y, contactOffset.x,
                   contactOffset.y);
        return;
    }
    velocity = v;
    angularVelocity = w;
}

void RigidBodyComponent::applyLinearImpulse(const glm::vec2& impulse) {
    if (!hasOwnCollider()) return;
    const glm::vec2 v = velocity + m_collider->invMass * impulse;
    if (!isFiniteVec2(v)) {
        OSKA_ERROR("A non-finite impulse (%g, %g) is ignored.", impulse.x, impulse.y);
        return;
    }
    velocity = v;
}

void RigidBodyComponent::setOrientation(float radians) {
    if (!std::isfinite(radians)) {
        OSKA_ERROR("A non-finite angle (%g) is ignored.", radians);
        return;
    }
    if (m_owner) {
        Transform& t = m_owner->transform();
        // The angles are compared as plain numbers, so two that differ by a full turn count as
        // different.
        if (std::fabs(t.localRotation().z - radians) > 0.00001f) t.setRotationRadf(radians);
    }
    if (m_collider) m_collider->setAngle(radians);
}

void DistanceConstraint::apply(RigidBodyComponent& a, RigidBodyComponent& b, float dt) const {
    if (!std::isfinite(dt) || !std::isfinite(restLength) || !std::isfinite(stiffness) || !isFiniteVec2(anchorA) ||
        !isFiniteVec2(anchorB)) {
        OSKA_ERROR("A rope with a non-finite rest length (%g), stiffness (%g), anchor or step (%g) is ignored.",
                   restLength, stiffness, dt);
        return;
    }
    // The step divides the stretch below, so zero has to leave first.
    if (dt == 0.0f) return;
    const glm::vec2 delta = (b.position + anchorB) - (a.position + anchorA);
    const float d = std::sqrt(delta.x * delta.x + delta.y * delta.y);
    // Written as a negation so that a NaN distance also ends here.
    if (!(d > restLength)) return;
    // Anchors at the same point (a negative rest length): no direction to pull in.
    if (d == 0.0f) return;
    const ColliderComponent* ca = a.colliderLink();
    const ColliderComponent* cb = b.colliderLink();
    const float inverseMasses = (ca ? ca->invMass : 0.0f) + (cb ? cb->invMass : 0.0f);
    // Two immovable bodies: there is nothing to pull.
    if (inverseMasses == 0.0f) return;
    const glm::vec2 n = delta / d;
    const glm::vec2 relative = b.velocity - a.velocity;
    // The impulse that cancels the separating speed and closes the stretch within one step. With d
    // 3, rest length 2, dt 0.5, no relative speed and inverse masses adding up to 2, lambda is (0
    // + 1 / 0.5) / 2 = 1.
    const float lambda = (relative.x * n.x + relative.y * n.y + (d - restLength) / dt) / inverseMasses;
    const glm::vec2 impulse = lambda * stiffness * n;
    // Finite inputs can still overflow, for instance when a tiny dt divides the stretch.
    if (!isFiniteVec2(impulse)) {
        OSKA_ERROR("The rope's impulse left the float range; nothing is pulled.");
        return;
    }
    // n points from a to b, so the positive impulse draws a towards b and the negative one draws b
    // back.
    a.applyLinearImpulse(impulse);
    b.applyLinearImpulse(-impulse);
}

}  // namespace oska
