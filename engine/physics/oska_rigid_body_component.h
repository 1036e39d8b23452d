#pragma once
// A body moved by the physics step.

namespace oska {

class Entity;
class ColliderComponent;

class RigidBodyComponent {
public:
    static constexpr int kComponentIndex = 9;

    Entity* owner() const { return m_owner; }
    void setOwner(Entity* owner) { m_owner = owner; }
    ColliderComponent* colliderLink() const { return m_collider; }
    void setColliderLink(ColliderComponent* collider) { m_collider = collider; }
    void clearCollider() { m_collider = nullptr; }

private:
    Entity* m_owner = nullptr;
    ColliderComponent* m_collider = nullptr;
};

}  // namespace oska
