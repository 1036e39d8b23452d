#pragma once
// Checkpoints and the win trigger.

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class Checkpoint final : public oska::Behavior {
public:
    explicit Checkpoint(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Checkpoint"; }
};

class WinOnTouch final : public oska::Behavior {
public:
    explicit WinOnTouch(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "WinOnTouch"; }
};

}  // namespace game
