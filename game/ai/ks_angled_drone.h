#pragma once

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class AngledDrone final : public oska::Behavior {
public:
    explicit AngledDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Angled Drone"; }
};

}  // namespace game
