#include "engine/physics/oska_combat_component.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"

namespace oska {

void CombatComponent::initialize(Entity* entity) {
    health = max_health;
    targetHealth = max_health;
    m_owner = entity;
}

bool CombatComponent::changeHealth(float delta, float seconds) {
    const float previous = targetHealth;
    if (!std::isfinite(delta) || !std::isfinite(seconds) || !std::isfinite(previous + delta)) {
        OSKA_ERROR("A health change of %g over %g seconds is not finite (target health %g); it is ignored.", delta,
                   seconds, previous);
        return false;
    }
    targetHealth = previous + delta;
    if (m_owner) m_owner->notifyHealthChanged(previous, delta, seconds);
    // A duration too short to spread over counts as instant, and so does a
    // rate beyond the float range.
    const float rate = seconds > kEpsilon ? delta / seconds : delta;
    if (seconds > kEpsilon && std::isfinite(rate)) {
        healthChanges.push_back(HealthChange{rate, seconds});
    } else {
        healthChanges.push_back(HealthChange{delta, 0.0f});
    }
    return true;
}

bool CombatComponent::takeDamage(float amount, float seconds) {
    const float delta = -std::max(amount - armor, min_damage_taken);
    if (!std::isfinite(amount) || !std::isfinite(delta)) {
        OSKA_ERROR("A damage of %g (armour %g, least damage %g) is not finite; it is ignored.", amount, armor,
                   min_damage_taken);
        return false;
    }
    return changeHealth(delta, seconds);
}

void CombatComponent::attackScaled(CombatComponent& target, float factor) const {
    if (target.state > 1) return;
    target.takeDamage(attack_amt * factor, attack_speed);
}

bool CombatComponent::attackEntityScaled(Entity& target, float factor) const {
    CombatComponent* combat = target.getComponent<CombatComponent>();
    if (!combat) return false;
    attackScaled(*combat, factor);
    return true;
}

void CombatComponent::dropNonFiniteValues() {
    const CombatComponent defaults(type);
    std::string dropped;
    auto check = [&dropped](float& value, float fallback, const char* name) {
        if (std::isfinite(value)) return;
        value = fallback;
        if (!dropped.empty()) dropped += ", ";
        dropped += name;
    };
    check(max_health, defaults.max_health, "max_health");
    check(min_health, defaults.min_health, "min_health");
    check(armor, defaults.armor, "armor");
    check(attack_amt, defaults.attack_amt, "attack_amt");
    check(attack_speed, defaults.attack_speed, "attack_speed");
    check(min_damage_taken, defaults.min_damage_taken, "min_damage_taken");
    // Health that is not finite takes the other health value, or the maximum.
    check(health, std::isfinite(targetHealth) ? targetHealth : max_health, "health");
    check(targetHealth, health, "target health");
    if (dropped.empty()) return;
    const char* name = m_owner ? m_owner->name().c_str() : "";
    OSKA_ERROR("The combat values of \"%s\" held non-finite numbers (%s): they are set to their defaults.", name,
               dropped.c_str());
}

void CombatComponent::updateHealth(float dt) {
    if (!std::isfinite(dt)) {
        OSKA_ERROR("A step of %g seconds is not taken.", dt);
        return;
    }
    dropNonFiniteValues();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < healthChanges.size(); ++i) {
        HealthChange change = healthChanges[i];
        if (change.seconds <= 0.0f) {
            health += change.rate;  // instant: the whole amount
            continue;
        }
        // The last partial step applies only the time the change still covers,
        // so the shown health lands on the target instead of overshooting.
        const float covered = std::min(dt, change.seconds);
        health += change.rate * covered;
        change.seconds -= dt;
        if (change.seconds > 0.0f) healthChanges[kept++] = change;
    }
    healthChanges.resize(kept);
    // Changes near the float limits can sum beyond it: the target is what the
    // health was heading for.
    if (!std::isfinite(health)) health = targetHealth;
    health = std::max(std::min(health, max_health), min_health);
    targetHealth = std::max(std::min(targetHealth, max_health), min_health);
}

}  // namespace oska
