#pragma once
// A behaviour that casts rays for testing.

#include <cstdint>
#include <glm/vec2.hpp>

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class RaycastTest final : public oska::Behavior {
public:
    explicit RaycastTest(oska::Entity* owner, glm::vec2 direction = glm::vec2(1.0f, 0.0f), float distance = 4.0f,
                         std::int32_t mask = 4)
        : oska::Behavior(owner), m_direction(direction), m_distance(distance), m_mask(mask) {}
    const char* getName() const override { return "Raycast Test"; }

private:
    glm::vec2 m_direction;
    float m_distance;
    std::int32_t m_mask;
};

}  // namespace game
