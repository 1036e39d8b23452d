#pragma once
// Arenas that lock the players in until their enemies are gone.

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class ArenaStarterBehavior final : public oska::Behavior {
public:
    explicit ArenaStarterBehavior(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "ArenaStarterBehavior"; }
};

}  // namespace game
