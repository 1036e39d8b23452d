#pragma once
// The beam weapon.

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class BeamWeapon final : public oska::Behavior {
public:
    explicit BeamWeapon(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Beam Weapon"; }
};

}  // namespace game
