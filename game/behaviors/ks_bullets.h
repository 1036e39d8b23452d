#pragma once
// Bullets and their lifetimes.

#include <glm/vec2.hpp>

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class BulletMovement final : public oska::Behavior {
public:
    explicit BulletMovement(oska::Entity* owner, glm::vec2 direction = glm::vec2(1.0f, 0.0f), float speed = 4.0f)
        : oska::Behavior(owner), m_direction(direction), m_speed(speed) {}
    const char* getName() const override { return "Bullet Movement"; }

private:
    glm::vec2 m_direction;
    float m_speed;
};

class BulletStunMovement final : public oska::Behavior {
public:
    explicit BulletStunMovement(oska::Entity* owner, float a = 1.01f, float b = 5.0f)
        : oska::Behavior(owner), m_a(a), m_b(b) {}
    const char* getName() const override { return "Bullet Stun"; }

private:
    float m_a;
    float m_b;
};

class TimedDestruction final : public oska::Behavior {
public:
    explicit TimedDestruction(oska::Entity* owner, float seconds = 2.0f) : oska::Behavior(owner), m_seconds(seconds) {}
    const char* getName() const override { return "Timed Destruction"; }

private:
    float m_seconds;
};

}  // namespace game
