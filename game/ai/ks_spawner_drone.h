#pragma once

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class SpawnerDrone final : public oska::Behavior {
public:
    explicit SpawnerDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Spawner Drone"; }
};

}  // namespace game
