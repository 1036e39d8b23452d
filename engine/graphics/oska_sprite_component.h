#pragma once
// A textured quad drawn at the entity's transform.

namespace oska {

class Entity;

class SpriteComponent {
public:
    static constexpr int kComponentIndex = 10;
};

}  // namespace oska
