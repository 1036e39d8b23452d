#pragma once

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class BomberDrone final : public oska::Behavior {
public:
    explicit BomberDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Bomber Drone"; }
};

}  // namespace game
