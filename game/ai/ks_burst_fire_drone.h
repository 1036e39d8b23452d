#pragma once

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class BurstFireDrone final : public oska::Behavior {
public:
    explicit BurstFireDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Burst Fire Drone"; }
};

}  // namespace game
