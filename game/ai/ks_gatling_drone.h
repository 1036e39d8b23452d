#pragma once

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class GatlingDrone final : public oska::Behavior {
public:
    explicit GatlingDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Gatling Drone"; }
};

}  // namespace game
