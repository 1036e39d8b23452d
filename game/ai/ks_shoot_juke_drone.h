#pragma once

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class ShootJukeDrone final : public oska::Behavior {
public:
    explicit ShootJukeDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Shoot Juke Drone"; }
};

}  // namespace game
