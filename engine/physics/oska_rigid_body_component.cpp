#include "engine/physics/oska_rigid_body_component.h"

#include <cmath>

#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"

namespace oska {

namespace {
float cross(const glm::vec2& a, const glm::vec2& b) { return a.x * b.y - a.y * b.x; }
}  // namespace

RigidBodyComponent::RigidBodyComponent() : m_collider(getStaticCollider()) {}

bool RigidBodyComponent::hasOwnCollider() const { return m_collider && m_collider != getStaticCollider(); }

void RigidBodyComponent::addAcceleration(const glm::vec2& acceleration) {
    if (!hasOwnCollider()) return;
    force += m_collider->mass * acceleration;
}

void RigidBodyComponent::applyImpulse(const glm::vec2& impulse, const glm::vec2& contactOffset) {
    if (!hasOwnCollider()) return;
    velocity += m_collider->invMass * impulse;
    if (flags & ROTATES) angularVelocity += m_collider->invInertia * cross(contactOffset, impulse);
}

void RigidBodyComponent::applyLinearImpulse(const glm::vec2& impulse) {
    if (!hasOwnCollider()) return;
    velocity += m_collider->invMass * impulse;
}

void RigidBodyComponent::setOrientation(float radians) {
    if (m_owner) {
        Transform& t = m_owner->transform();
        if (std::fabs(t.localRotation().z - radians) > 0.00001f) t.setRotationRadf(radians);
    }
    if (m_collider) m_collider->setAngle(radians);
}

void DistanceConstraint::apply(RigidBodyComponent& a, RigidBodyComponent& b, float dt) const {
    if (dt == 0.0f) return;
    const glm::vec2 delta = (b.position + anchorB) - (a.position + anchorA);
    const float d = std::sqrt(delta.x * delta.x + delta.y * delta.y);
    if (!(d > restLength)) return;
    const ColliderComponent* ca = a.colliderLink();
    const ColliderComponent* cb = b.colliderLink();
    const float inverseMasses = (ca ? ca->invMass : 0.0f) + (cb ? cb->invMass : 0.0f);
    // Two immovable bodies: there is nothing to pull.
    if (inverseMasses == 0.0f) return;
    const glm::vec2 n = delta / d;
    const glm::vec2 relative = b.velocity - a.velocity;
    const float lambda = (relative.x * n.x + relative.y * n.y + (d - restLength) / dt) / inverseMasses;
    const glm::vec2 impulse = lambda * stiffness * n;
    a.applyLinearImpulse(impulse);
    b.applyLinearImpulse(-impulse);
}

}  // namespace oska
