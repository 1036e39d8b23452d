#pragma once

#include <cmath>
#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/graphics/oska_camera.h"
#include "engine/input/oska_event.h"

namespace oska::test {

// A left-button pointer event at the window pixel whose world position is p
// (for a camera that is not rotated).
inline MouseEvent pointerAt(const Camera& camera, glm::vec2 p, std::uint8_t held = 1) {
    const glm::vec2 w0 = camera.screenToWorld(0.0f, 0.0f);
    const glm::vec2 wx = camera.screenToWorld(1000.0f, 0.0f) - w0;
    const glm::vec2 wy = camera.screenToWorld(0.0f, 1000.0f) - w0;
    MouseEvent m{};
    m.x = static_cast<std::int32_t>(std::lround((p.x - w0.x) * 1000.0f / wx.x));
    m.y = static_cast<std::int32_t>(std::lround((p.y - w0.y) * 1000.0f / wy.y));
    m.button = 0;
    m.held = held;
    return m;
}

}  // namespace oska::test
