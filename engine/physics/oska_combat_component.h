#pragma once
// Health, armour and attacks of an entity. Damage and healing change the
// target health at once and are queued; the combat system moves the shown
// health towards it over the queued durations.

#include <cstdint>
#include <string>
#include <vector>

namespace oska {

class Entity;

enum class CombatEntityType : std::int32_t {
    PLAYER = 0,
    ENEMY = 1,  // the only kind with a health bar
    NEUTRAL = 2,
};
inline constexpr const char* kCombatEntityTypeNames[] = {"PLAYER", "ENEMY", "NEUTRAL"};

class CombatComponent {
public:
    static constexpr int kComponentIndex = 0;
    static constexpr float kEpsilon = 0.00001f;

    // One queued change: health per second over the remaining seconds (a
    // change with no duration holds the whole amount).
    struct HealthChange {
        float rate;
        float seconds;
    };

    explicit CombatComponent(CombatEntityType entityType = CombatEntityType::ENEMY) : type(entityType) {}
    CombatComponent(float attack, CombatEntityType entityType) : type(entityType), attack_amt(attack) {}
    CombatComponent(float attack, std::int32_t entityType)
        : CombatComponent(attack, static_cast<CombatEntityType>(entityType)) {}

    std::int32_t state = 0;  // attacks are ignored while above 1
    CombatEntityType type;
    float max_health = 100.0f;
    float min_health = 0.0f;  // at or below it the entity counts as dead
    float health = 100.0f;    // shown health, follows the queue
    float targetHealth = 100.0f;
    float armor = 0.0f;
    float attack_amt = 15.0f;
    float attack_speed = 0.0f;  // seconds over which an attack's damage is spread
    float min_damage_taken = 1.0f;
    std::vector<HealthChange> healthChanges;
    std::string ingame_name;    // printed with an enemy's health bar

    Entity* owner() const { return m_owner; }
    // Records the owner and nothing else (a restored copy keeps its health).
    void setOwner(Entity* owner) { m_owner = owner; }
    // Health and target health become the maximum health; owner := entity.
    void initialize(Entity* entity);

    // The target health moves by delta at once, the owner's behaviours are
    // told, and the change is queued to play out over the seconds (at once
    // for 1e-5 seconds or less). A non-finite delta or duration, or a target
    // health it would carry beyond the float range, is refused with an error
    // line: nothing changes and nobody is told (false).
    bool changeHealth(float delta, float seconds);
    // changeHealth(-max(amount - armor, min_damage_taken), seconds); refused
    // the same way when that amount is not finite.
    bool takeDamage(float amount, float seconds);
    bool isDead() const { return !(health - min_health > kEpsilon); }
    void attack(CombatComponent& target) const { attackScaled(target, 1.0f); }
    void attackScaled(CombatComponent& target, float factor) const;
    // False when the entity has no combat component.
    bool attackEntity(Entity& target) const { return attackEntityScaled(target, 1.0f); }
    bool attackEntityScaled(Entity& target, float factor) const;

    // One step of the queue: each change gives its rate for the part of dt it
    // still covers (an instant change its whole amount) and leaves once used
    // up; then both health values are clamped to the health range. Members
    // written directly (scripts, files, the editor, timelines) that are not
    // finite are first set back to their defaults, with one error line; a
    // non-finite dt is refused with an error line.
    void updateHealth(float dt);

private:
    void dropNonFiniteValues();

    Entity* m_owner = nullptr;
};

// |a - b| <= 1e-5.
inline bool nearlyEqual(float a, float b) {
    const float d = a - b;
    return (d < 0.0f ? -d : d) <= CombatComponent::kEpsilon;
}

}  // namespace oska
