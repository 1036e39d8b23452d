#pragma once
// Buttons that open doors.

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class DoorButton final : public oska::Behavior {
public:
    explicit DoorButton(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Door Button"; }
};

}  // namespace game
