#pragma once
// Small vector helpers shared by the game's behaviours.

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

namespace game {

// The unit vector along v; a zero vector (or one whose length is not a finite
// number) gives the zero vector instead of NaN, so whatever moves along it
// stands still.
inline glm::vec2 safeNormalize(glm::vec2 v) {
    const float length = glm::length(v);
    if (!(length > 0.0f) || !std::isfinite(length)) return glm::vec2(0.0f);
    return v / length;
}

}  // namespace game
