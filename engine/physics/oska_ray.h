#pragma once
// A segment cast into the area by Area::raycast. A ray with a non-finite
// origin, direction or length, or whose far end lies beyond the float range,
// hits nothing (with an error line).

#include <cstdint>

#include <glm/vec2.hpp>

namespace oska {

struct Ray {
    glm::vec2 origin{0.0f};     // start, world space
    glm::vec2 direction{0.0f};  // a unit vector: distances are measured in it
    float length = 0.0f;        // the farthest distance tested
    glm::vec2 end{0.0f};        // origin + direction x length, for callers; the cast computes its own
    std::uint32_t mask = 0;     // only bodies whose family shares a bit with it are tested
};

}  // namespace oska
