#pragma once
// Draws parallax backgrounds.

#include "engine/core/oska_system.h"

namespace oska {

class ParallaxSystem final : public System {
public:
    const char* getName() const override { return "Parallax Background Renderer"; }
};

}  // namespace oska
