#pragma once
// Draws lights with occlusion and shadows.

#include "engine/core/oska_system.h"

namespace oska {

class LightRendererSystem final : public System {
public:
    const char* getName() const override { return "Light Renderer"; }
};

}  // namespace oska
