#pragma once
// Steps timelines and tweens over reflected properties.

#include "engine/core/oska_system.h"

namespace oska {

class TweenAnimationSystem final : public System {
public:
    const char* getName() const override { return "Tween Animation"; }
};

}  // namespace oska
