#pragma once
// Damage, shields and explosions.

#include <cstdint>

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class DamageOverTime final : public oska::Behavior {
public:
    explicit DamageOverTime(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Damage Over Time"; }
};

class DamageToPlayer final : public oska::Behavior {
public:
    explicit DamageToPlayer(oska::Entity* owner, float damage = 0.1f, float invulnerableDuration = 1.0f)
        : oska::Behavior(owner), m_damage(damage), m_invulnerableDuration(invulnerableDuration) {
        setFlags(0x10);
    }
    const char* getName() const override { return "Damage To Player"; }

private:
    float m_damage;
    float m_invulnerableDuration;
};

class DamagedAbsorbed final : public oska::Behavior {
public:
    explicit DamagedAbsorbed(oska::Entity* owner, bool flag = false) : oska::Behavior(owner), m_flag(flag) {
        setFlags(0x10);
    }
    const char* getName() const override { return "Damaged Absorbed"; }

private:
    std::int32_t m_count = 0;
    bool m_flag;
};

class EnemyShield final : public oska::Behavior {
public:
    explicit EnemyShield(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Enemy Shield"; }
};

class ExplodeOnDeath final : public oska::Behavior {
public:
    explicit ExplodeOnDeath(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Explode On Death"; }
};

}  // namespace game
