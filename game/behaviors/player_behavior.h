#pragma once
// The players' movement, melee, shield and weapons.

#include <cstdint>

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class PlayerMovement final : public oska::Behavior {
public:
    explicit PlayerMovement(oska::Entity* owner, std::int32_t player = 0) : oska::Behavior(owner), m_player(player) {}
    const char* getName() const override { return "PlayerMovement"; }

private:
    std::int32_t m_player;
};

class Melee final : public oska::Behavior {
public:
    explicit Melee(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Melee_behavior"; }
};

class Shield final : public oska::Behavior {
public:
    explicit Shield(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "ShieldBehavior"; }
};

class Shoot final : public oska::Behavior {
public:
    explicit Shoot(oska::Entity* owner, float a = 10.0f, float b = 3.0f, float c = 0.2f)
        : oska::Behavior(owner), m_a(a), m_b(b), m_c(c) {}
    const char* getName() const override { return "Player Shoot"; }

private:
    float m_a;
    float m_b;
    float m_c;
};

class PlayerShootStun final : public oska::Behavior {
public:
    explicit PlayerShootStun(oska::Entity* owner, float a = 3.0f, float b = 10.0f, float c = 0.9f)
        : oska::Behavior(owner), m_a(a), m_b(b), m_c(c) {}
    const char* getName() const override { return "Player Shoot Stun"; }

private:
    float m_a;
    float m_b;
    float m_c;
};

}  // namespace game
