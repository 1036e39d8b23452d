#include "engine/physics/oska_combat_component.h"

#include <algorithm>

#include "engine/ecs/oska_entity.h"

namespace oska {

void CombatComponent::initialize(Entity* entity) {
    health = max_health;
    targetHealth = max_health;
    m_owner = entity;
}

void CombatComponent::changeHealth(float delta, float seconds) {
    const float previous = targetHealth;
    targetHealth = previous + delta;
    if (m_owner) m_owner->notifyHealthChanged(previous, delta, seconds);
    // A duration too short to spread over counts as instant.
    if (seconds > kEpsilon) {
        healthChanges.push_back(HealthChange{delta / seconds, seconds});
    } else {
        healthChanges.push_back(HealthChange{delta, 0.0f});
    }
}

void CombatComponent::takeDamage(float amount, float seconds) {
    changeHealth(-std::max(amount - armor, min_damage_taken), seconds);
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

void CombatComponent::updateHealth(float dt) {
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
    health = std::max(std::min(health, max_health), min_health);
    targetHealth = std::max(std::min(targetHealth, max_health), min_health);
}

}  // namespace oska
