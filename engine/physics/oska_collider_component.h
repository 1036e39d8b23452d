#pragma once
// Collision shape of an entity.

namespace oska {

class Entity;

class ColliderComponent {
public:
    static constexpr int kComponentIndex = 8;
};

}  // namespace oska
