#pragma once
// Steps sprite-sheet animations.

#include "engine/core/oska_system.h"

namespace oska {

class FrameAnimationSystem final : public System {
public:
    const char* getName() const override { return "Frame Animation"; }
};

}  // namespace oska
