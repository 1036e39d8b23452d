#pragma once

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class BossDrone final : public oska::Behavior {
public:
    explicit BossDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Boss Drone"; }
};

}  // namespace game
