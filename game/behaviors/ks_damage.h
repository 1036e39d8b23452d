#pragma once
// Damage, shields and explosions.

#include <functional>
#include <glm/vec3.hpp>
#include <string>
#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "game/ks_behavior_fields.h"
#include "game/behaviors/ks_held_child.h"

namespace oska {
class Entity;
}

namespace game {

// A hazard that hurts each player again and again while the player stays in
// contact: a player's hit resets that player's timer, and while the timer is
// above 0 the contact does nothing. The two players are timed separately.
class DamageOverTime final : public oska::Behavior {
public:
    // The reset a hazard created from data without "m_Reset" uses.
    static constexpr float kDefaultDataReset = 3.0f;

    explicit DamageOverTime(oska::Entity* owner);
    const char* getName() const override { return "Damage Over Time"; }
    void onUpdate(float dt) override;
    void onCollisionStay(const oska::CollisionEvent& event) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // The reset the timers restart from, not a running timer.
    static auto fields() {
        return std::make_tuple(
            field("m_Reset", &DamageOverTime::m_reset).orIfMissing(kDefaultDataReset).shown("Timer"));
    }

    float reset() const { return m_reset; }
    void setReset(float seconds) { m_reset = seconds; }
    // The timer of the player whose body carries the PLAYER_RIDIZEV_FAMILY
    // bit, and the one of the other player.
    float ridizevTimer() const { return m_ridizevTimer; }
    float otherPlayerTimer() const { return m_otherPlayerTimer; }

private:
    float m_ridizevTimer = 0.0f;
    float m_otherPlayerTimer = 0.0f;
    float m_reset = 0.0f;
};

// A hazard that hurts a player once per contact: each collision enter of a
// player body makes the player take the damage, spread over the
// invulnerable duration.
class DamageToPlayer final : public oska::Behavior {
public:
    static constexpr float kDefaultDataDamage = 1.0f;
    static constexpr float kDefaultDataInvulnerableDuration = 3.0f;

    explicit DamageToPlayer(oska::Entity* owner, float damage = 0.1f, float invulnerableDuration = 1.0f);
    const char* getName() const override { return "Damage To Player"; }
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using D = DamageToPlayer;
        return std::make_tuple(field("Damage", &D::m_damage).orIfMissing(kDefaultDataDamage),
                               field("Invulnable Duration", &D::m_invulnerableDuration)
                                   .orIfMissing(kDefaultDataInvulnerableDuration));
    }

    float damage() const { return m_damage; }
    float invulnerableDuration() const { return m_invulnerableDuration; }

private:
    float m_damage;
    float m_invulnerableDuration;
};

// The player's shield while it is up: counts the attack of every enemy bullet
// it stops and shows the absorption with particle effects. The shield
// switches it on and off and resets the count.
class DamagedAbsorbed final : public oska::Behavior {
public:
    explicit DamagedAbsorbed(oska::Entity* owner);
    const char* getName() const override { return "Damaged Absorbed"; }
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void onInspect() override;

    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    float absorbedAmount() const { return m_absorbedAmount; }
    void setAbsorbedAmount(float amount) { m_absorbedAmount = amount; }

private:
    float m_absorbedAmount = 0.0f;
    bool m_active = false;
};

// Shows a drone's shield sprite (the sprite of its child "Shield") while the
// drone has armour, hides it otherwise.
class EnemyShield final : public oska::Behavior {
public:
    explicit EnemyShield(oska::Entity* owner);
    const char* getName() const override { return "Enemy Shield"; }
    void onUpdate(float dt) override;

private:
    HeldChild m_shield{kEnemyShieldName};
};

// Blows its entity up once, when a health change takes it to zero: effects,
// a screen shake, the "explosion" sound, then the entity is deleted. With a
// blast radius ("Blast Radius", 0 when absent: no blast) the explosion also
// attacks, with the entity's own combat component, every other combat
// entity whose position lies within that distance.
class ExplodeOnDeath final : public oska::Behavior {
public:
    explicit ExplodeOnDeath(oska::Entity* owner);
    const char* getName() const override { return "Explode On Death"; }
    void onHealthChanged(float previousHealth, float delta, float seconds) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        return std::make_tuple(field("Blast Radius", &ExplodeOnDeath::m_blastRadius).orIfMissing(0.0f));
    }

    bool isArmed() const { return m_armed; }
    float blastRadius() const { return m_blastRadius; }
    void setBlastRadius(float radius) { m_blastRadius = radius; }

private:
    void blast();

    bool m_armed = true;
    float m_blastRadius = 0.0f;
};

// Calls a callback with the contact point (z 0) whenever a drone touches its
// entity. Code supplies the callback (the melee's sparks); one made from
// data with an "Effect" (a particle-effect file) spawns that effect at the
// point instead. Without either it does nothing.
class ParticlesOnContact final : public oska::Behavior {
public:
    using Callback = std::function<void(const glm::vec3& point)>;
    // How long a data-given effect spawns particles.
    static constexpr float kEffectDuration = 0.4f;

    explicit ParticlesOnContact(oska::Entity* owner, Callback onContact = {});
    const char* getName() const override { return "Particles On Contact"; }
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        return std::make_tuple(field("Effect", &ParticlesOnContact::m_effect)
                                   .orIfMissing(std::string())
                                   .namingFile(oska::kParticleEffectKind)
                                   .as(FieldWidget::Text));
    }

    bool hasCallback() const { return static_cast<bool>(m_onContact); }
    const std::string& effect() const { return m_effect; }
    void setEffect(const std::string& path) { m_effect = path; }

private:
    Callback m_onContact;
    std::string m_effect;
};

}  // namespace game
