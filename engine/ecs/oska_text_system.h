#pragma once
// Draws text components.

#include "engine/core/oska_system.h"

namespace oska {

class TextSystem final : public System {
public:
    const char* getName() const override { return "Text Renderer"; }
};

}  // namespace oska
