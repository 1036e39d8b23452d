#pragma once
// Turrets that shoot on a timer.

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class Turret final : public oska::Behavior {
public:
    explicit Turret(oska::Entity* owner) : oska::Behavior(owner) { setFlags(0x1); }
    const char* getName() const override { return "Turret"; }

private:
    float m_degrees = 0.0f;  // "Degrees"
    float m_timer = 1.0f;    // "Timer"
    float m_elapsed = 0.0f;
    float m_range = 100.0f;
};

}  // namespace game
