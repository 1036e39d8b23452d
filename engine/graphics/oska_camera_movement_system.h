#pragma once
// Moves the area's camera to frame its camera targets.

#include "engine/core/oska_system.h"

namespace oska {

class CameraMovementSystem final : public System {
public:
    const char* getName() const override { return "Camera Movement System"; }
};

}  // namespace oska
