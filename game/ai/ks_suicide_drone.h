#pragma once

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class SuicideDrone final : public oska::Behavior {
public:
    explicit SuicideDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Suicide Drone"; }
};

}  // namespace game
