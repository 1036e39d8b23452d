#pragma once
// Health pickups and stations.

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class HealthStationBehavior final : public oska::Behavior {
public:
    explicit HealthStationBehavior(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "HealthStationBehavior"; }
};

class HealthPickupBehavior final : public oska::Behavior {
public:
    explicit HealthPickupBehavior(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "HealthPickupBehavior"; }
};

}  // namespace game
