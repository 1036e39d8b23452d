#pragma once
// What the camera frames and follows: a point (or a rectangle around it) at
// the component's own transform, a child of the entity's.

#include <cstdint>

#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_transform.h"

namespace oska {

class Entity;

enum class CameraTargetFramingPriority : std::int32_t {
    PRIMARY = 0,    // framed as a whole
    SECONDARY = 1,  // widens the framing by its closeness to the primaries
    INTEREST = 2,   // pulls the position, never the zoom
};
// Names in value order.
inline constexpr const char* kCameraTargetFramingPriorityNames[] = {"PRIMARY", "SECONDARY", "INTEREST"};

class CameraTargetComponent {
public:
    static constexpr int kComponentIndex = 5;

    Transform transform;  // offset of the target from its entity
    CameraTargetFramingPriority framingPriority = CameraTargetFramingPriority::PRIMARY;
    bool isArena = false;
    float weight = 1.0f;  // multiplies the attraction of secondary and interest targets
    bool can_pull_plus_x = true;
    bool can_pull_minus_x = true;
    bool can_pull_plus_y = true;
    bool can_pull_minus_y = true;
    float innerAttractorRad = 8.0f;   // pulls at full weight within this distance
    float outerAttractorRad = 12.0f;  // does not pull beyond it
    bool useRect = false;             // frame regionRect around the target instead of its point
    Rect2f regionRect{};              // relative to the target's position

    // Parents the target's transform to the entity's.
    void attach(Entity& entity);
};

}  // namespace oska
