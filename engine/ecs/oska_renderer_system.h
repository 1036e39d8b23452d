#pragma once
// Draws sprites.

#include "engine/core/oska_system.h"

namespace oska {

class SpriteRendererSystem final : public System {
public:
    const char* getName() const override { return "Sprite Renderer"; }
};

}  // namespace oska
