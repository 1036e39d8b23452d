#pragma once

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class ShotgunDrone final : public oska::Behavior {
public:
    explicit ShotgunDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Shotgun Drone"; }
};

}  // namespace game
