#pragma once
// A body moved by the physics step, with its surface material, collision masks
// and links to its owner and the collider it uses.

#include <cstdint>

#include <glm/vec2.hpp>

namespace oska {

class Entity;
class ColliderComponent;

struct PhysicsMaterial {
    float staticFriction = 0.2f;   // key "static friction"
    float dynamicFriction = 0.1f;  // key "dynamic friction"
    float restitution = 0.2f;
};

class RigidBodyComponent {
public:
    static constexpr int kComponentIndex = 9;

    enum Flags : std::uint32_t {
        ROTATES = 0x1,      // angular impulses change the angular velocity
        USE_GRAVITY = 0x2,
    };

    RigidBodyComponent();

    glm::vec2 position{0.0f};  // world position, taken from the owner every physics step
    glm::vec2 velocity{0.0f};
    glm::vec2 force{0.0f};
    float angularVelocity = 0.0f;
    float torque = 0.0f;
    PhysicsMaterial material;
    std::uint32_t collide_against = 0;  // families this body reacts to
    std::uint32_t collide_family = 0;   // families this body belongs to
    std::uint32_t flags = ROTATES;

    Entity* owner() const { return m_owner; }
    void setOwner(Entity* owner) { m_owner = owner; }
    // The collider in use: the owner's, the shared static collider, or null
    // once cleared.
    ColliderComponent* colliderLink() const { return m_collider; }
    void setColliderLink(ColliderComponent* collider) { m_collider = collider; }
    void clearCollider() { m_collider = nullptr; }

    void setUseGravity(bool on) { flags = on ? (flags | USE_GRAVITY) : (flags & ~USE_GRAVITY); }

    // The operations below take numbers from outside the physics step. A
    // non-finite number, or one that would make the body's state non-finite,
    // is refused with an error line and the body is left as it was: one bad
    // value must never reach the solver, which would hand it on to every
    // body in contact.
    bool setVelocity(const glm::vec2& v);
    bool setAngularVelocity(float radiansPerSecond);
    // force += mass x acceleration; nothing without a collider of its own.
    void addAcceleration(const glm::vec2& acceleration);
    void addForce(const glm::vec2& f);
    // velocity += invMass x impulse and, for a rotating body, angular velocity
    // += invInertia x cross(offset, impulse); nothing without a collider of
    // its own.
    void applyImpulse(const glm::vec2& impulse, const glm::vec2& contactOffset);
    void applyLinearImpulse(const glm::vec2& impulse);
    // Turns the owner's transform (when it differs by more than 1e-5) and the
    // collider to the angle.
    void setOrientation(float radians);

private:
    // Whether the impulse and acceleration operations have a collider to act on.
    bool hasOwnCollider() const;

    Entity* m_owner = nullptr;
    ColliderComponent* m_collider;
};

// A rope between two bodies: it only pulls, once the anchors are farther apart
// than its rest length.
struct DistanceConstraint {
    DistanceConstraint(float rest, float stiff) : restLength(rest), stiffness(stiff) {}

    glm::vec2 anchorA{0.0f};  // offsets added to each body's position
    glm::vec2 anchorB{0.0f};
    float restLength;
    float stiffness;

    // Nothing for a zero step, a slack rope, anchors at the same point (no
    // direction to pull in), or two bodies that cannot move; a non-finite
    // value of the rope or the step is refused with an error line.
    void apply(RigidBodyComponent& a, RigidBodyComponent& b, float dt) const;
};

}  // namespace oska
