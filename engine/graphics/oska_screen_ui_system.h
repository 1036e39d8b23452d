#pragma once
// Draws the players' heads-up display.

#include "engine/core/oska_system.h"

namespace oska {

class ScreenUISystem final : public System {
public:
    const char* getName() const override { return "Screen UI"; }
};

}  // namespace oska
