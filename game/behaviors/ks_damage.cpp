/*
 * Deals, absorbs and shows damage in response to collisions and health changes. Contact behaviours
 * first test the other body's family bits, then reach its entity and the combat component that
 * holds health, armour and attack strength. A hazard strikes at intervals, a shield adds up the
 * attacks it catches, and a dying entity attacks everything in its blast radius, which can set off
 * further explosions before the first has finished. Sounds, particles and camera shake are extras:
 * when the system behind them is absent they are skipped and the damage logic still runs.
 */
#include "game/behaviors/ks_damage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_contact_point.h"
#include "game/ks_math.h"
#include "game/ks_collision_families.h"

namespace game {

namespace {


constexpr const char* kMuzzleFlashEffect = "assets/particle_fx/Muzzle_FlashVFX_YellowRed.pfx";
constexpr const char* kShieldAbsorbEffect = "assets/particle_fx/Shield_Absorb.pfx";
constexpr const char* kFireballEffect = "assets/particle_fx/drone_detonation/BurstDroneFireball.pfx";
constexpr const char* kShrapnelEffect = "assets/particle_fx/drone_detonation/BurstDroneShrapnel.pfx";
// The absorbed hit's screen effect: its life and how far along the way from
// the stun box to the contact it is per second left.
constexpr float kAbsorbScreenDuration = 2.0f;
// With 2 seconds left the fraction is 2 / 3.8, about 0.53 of the way out from the box; with 1
// second it is about 0.26, and with none the effect is at the box.
constexpr float kAbsorbSlideFactor = 1.0f / 3.8f;

// Without another body the result is 0, which fails every family test. A caller that has passed
// such a test may therefore use event.other without checking it.
std::uint32_t otherFamily(const oska::CollisionEvent& event) { return event.other ? event.other->collide_family : 0u; }

oska::Entity* otherEntity(const oska::CollisionEvent& event) { return event.other ? event.other->owner() : nullptr; }

// Null both without an engine and without a particle system, so callers need a single check.
oska::ParticleRendererSystem* particles() {
    oska::Engine* engine = oska::getEngine();
    return engine ? engine->findSystem<oska::ParticleRendererSystem>() : nullptr;
}

void addShake(float duration, float magnitude) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    if (auto* camera = engine->findSystem<oska::CameraMovementSystem>()) camera->addShake(duration, magnitude, 6);
}

}  // namespace

// ---- DamageOverTime -----------------------------------------------------------------------

DamageOverTime::DamageOverTime(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS | oska::COLLISION_STAY);
}

void DamageOverTime::onUpdate(float dt) {
    // The timers go on falling below zero while nobody touches the hazard, so a player who arrives
    // after they have run out is hit at once.
    m_ridizevTimer -= dt;
    m_otherPlayerTimer -= dt;
}

void DamageOverTime::onCollisionStay(const oska::CollisionEvent& event) {
    const std::uint32_t family = otherFamily(event);
    if ((family & PLAYER_FAMILY) == 0) return;
    // Two timers let two players stand in the same hazard without one using up the other's hit.
    // Every player body lacking the PLAYER_RIDIZEV_FAMILY bit shares the second timer.
    float& timer = (family & PLAYER_RIDIZEV_FAMILY) ? m_ridizevTimer : m_otherPlayerTimer;
    if (timer > 0.0f) return;
    oska::CombatComponent* hazard = owner()->getComponent<oska::CombatComponent>();
    oska::Entity* player = otherEntity(event);
    oska::CombatComponent* target = player ? player->getComponent<oska::CombatComponent>() : nullptr;
    if (hazard && target) hazard->attack(*target);
    // The timer is a reference, so this restarts the member itself, even when a missing combat
    // component prevented the attack. With a reset of 0.5 and updates of 0.25, the next attack is
    // possible after two updates.
    timer = m_reset;
}

void DamageOverTime::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void DamageOverTime::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- DamageToPlayer -----------------------------------------------------------------------

DamageToPlayer::DamageToPlayer(oska::Entity* owner, float damage, float invulnerableDuration)
    : oska::Behavior(owner), m_damage(damage), m_invulnerableDuration(invulnerableDuration) {
    setFlags(oska::COLLISION_ENTER);
}

void DamageToPlayer::onCollisionEnter(const oska::CollisionEvent& event) {
    if ((otherFamily(event) & PLAYER_FAMILY) == 0) return;
    oska::Entity* player = otherEntity(event);
    if (!player) return;
    // The damage is a fixed amount from this behaviour, so the owner needs no combat component of
    // its own.
    if (oska::CombatComponent* combat = player->getComponent<oska::CombatComponent>())
        combat->takeDamage(m_damage, m_invulnerableDuration);
}

void DamageToPlayer::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void DamageToPlayer::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- DamagedAbsorbed ----------------------------------------------------------------------

DamagedAbsorbed::DamagedAbsorbed(oska::Entity* owner) : oska::Behavior(owner) { setFlags(oska::COLLISION_ENTER); }

void DamagedAbsorbed::onCollisionEnter(const oska::CollisionEvent& event) {
    if (!m_active || (otherFamily(event) & ENEMY_BULLET_FAMILY) == 0) return;

    // The strength comes from the attacker recorded on the bullet. If that attacker is gone, or
    // the bullet has no AttackOnContact, nothing is added but the effects below still play.
    if (oska::Entity* bullet = otherEntity(event)) {
        if (AttackOnContact* attack = bullet->get<AttackOnContact>()) {
            if (oska::Entity* attacker = attack->attacker()) {
                if (oska::CombatComponent* combat = attacker->getComponent<oska::CombatComponent>())
                    m_absorbedAmount += combat->attack_amt;
            }
        }
    }

    // Where the bullet met the shield: the first contact slot holds the point
    // whenever there is one; otherwise the bullet's own position stands in.
    const glm::vec2 bulletPosition = event.other->position;
    const glm::vec2 p = event.contact.contactCount >= 1 ? event.contact.contacts[0] : bulletPosition;
    const glm::vec2 n = event.contact.normal;
    const glm::vec2 v = owner()->area().camera.worldToView(p.x, p.y);

    glm::vec2 inherited(0.0f);
    // The flash drifts along with the shield's owner, at half the vertical speed: a velocity of
    // (4, 2) is passed on as (4, 1).
    if (oska::RigidBodyComponent* body = owner()->getComponent<oska::RigidBodyComponent>())
        inherited = glm::vec2(body->velocity.x, body->velocity.y * 0.5f);

    const glm::vec2 d = safeNormalize(bulletPosition - p);
    const glm::vec2 nn = safeNormalize(n);
    // The clamp matters because rounding can push the dot product of two unit vectors just past 1,
    // where acos gives NaN. When the bullet's position stood in for the contact, d is zero and the
    // angle is a quarter turn.
    const float angle = std::acos(glm::clamp(glm::dot(d, nn), -1.0f, 1.0f));

    oska::ParticleRendererSystem* system = particles();
    // The absorbed amount is already counted by now, so missing particles cost only the visuals.
    if (!system) return;
    oska::ParticleEmitterComponent& flash =
        system->spawnEffect(kMuzzleFlashEffect, glm::vec3(p, 0.8f), 0.099f, 0.0f, false);
    flash.transform.setRotationRadf(angle);
    flash.inherited_velocity = inherited;
    system->spawnEffect(kShieldAbsorbEffect, glm::vec3(p, 0.0f), 0.8f, 0.0f, true);

    // On the screen the absorbed hit flies into the HUD's stun box: it starts
    // a little over half-way from the box to the contact and reaches the box
    // as its time runs out. Once it stops spawning, its last sparks stay there.
    const glm::vec2 box = oska::ScreenUISystem::stunSlotPosition();
    oska::ParticleEmitterComponent& absorb =
        system->spawnScreenEffect(kShieldAbsorbEffect, glm::vec3(v, 0.0f), kAbsorbScreenDuration, 0.0f, true);
    if (oska::ParticleEffectInstance* instance = system->effectOf(absorb)) {
        // The box and the contact's view position are copied at the moment of the hit, so later
        // camera movement does not bend the path. Time left is read from the instance on every
        // step.
        instance->onStep = [instance, box, v](oska::ParticleEmitterComponent& emitter, float) {
            const float remaining = emitter.not_spawning ? 0.0f : instance->duration;
            instance->position = glm::vec3(box + (v - box) * (remaining * kAbsorbSlideFactor), 0.0f);
        };
    }
}

// ---- EnemyShield --------------------------------------------------------------------------

EnemyShield::EnemyShield(oska::Entity* owner) : oska::Behavior(owner) { setFlags(oska::FRAME_HOOKS); }

void EnemyShield::onUpdate(float) {
    oska::Entity* shield = m_shield.get(*owner());
    oska::SpriteComponent* sprite = shield ? shield->getComponent<oska::SpriteComponent>() : nullptr;
    oska::CombatComponent* combat = owner()->getComponent<oska::CombatComponent>();
    if (!sprite || !combat) return;
    // Only the sprite's alpha changes; the shield entity stays in place. Since it is worked out
    // afresh on each update, armour that comes back shows the shield again.
    sprite->color.a = combat->armor <= 0.0f ? 0.0f : 1.0f;
}

// ---- ExplodeOnDeath -----------------------------------------------------------------------

ExplodeOnDeath::ExplodeOnDeath(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::HEALTH_CHANGED);
    oska::AudioComponent* audio = owner->addComponent<oska::AudioComponent>();
    oska::Engine* engine = oska::getEngine();
    if (!audio || !engine) return;
    audio->handles.findOrInsert("explosion") = engine->assets().getAudioSfx("droneexplosion", false);
    audio->setEffectVariation("explosion", 10);
}

void ExplodeOnDeath::onHealthChanged(float previousHealth, float delta, float) {
    std::printf("delta: %f\n", static_cast<double>(delta));
    // The sum is the health after the change: 10 with a delta of -10 gives 0 and explodes, while
    // 10 with -4 leaves 6 and does nothing.
    if (!m_armed || previousHealth + delta > 0.0f) return;
    // Disarmed before anything else happens, because the blast may set off a neighbour whose own
    // blast hits this entity again. Without this the two could keep triggering each other.
    m_armed = false;

    const glm::vec3 position = owner()->transform().localPosition();
    if (oska::ParticleRendererSystem* system = particles()) {
        system->spawnEffect(kFireballEffect, position, 0.5f, 0.0f, true);
        system->spawnEffect(kShrapnelEffect, position, 0.5f, 0.0f, true);
    }
    addShake(1.0f, 0.1f);
    if (oska::AudioComponent* audio = owner()->getComponent<oska::AudioComponent>()) audio->playEffect("explosion");
    // Must come before deleteSelf, as the blast is dealt through the owner's combat component.
    blast();
    owner()->deleteSelf();
}

void ExplodeOnDeath::blast() {
    // Zero, negative and NaN radii all mean an explosion without area damage.
    if (!(m_blastRadius > 0.0f)) return;
    oska::Entity* self = owner();
    if (!self->getComponent<oska::CombatComponent>()) return;
    const glm::vec2 centre(self->transform().worldPosition());
    // The targets first: an attack may set off other explosions, which
    // change the pools.
    std::vector<oska::Entity*> targets;
    for (auto& element : self->area().activeComponents.pool<oska::CombatComponent>()) {
        oska::Entity* target = element.value.owner();
        // The exploding entity has a combat component too, so it has to be left out of its own
        // blast.
        if (!target || target == self || target->isDeleted()) continue;
        const glm::vec2 d = glm::vec2(target->transform().worldPosition()) - centre;
        // Squared lengths are compared, which avoids a square root. With radius 2, a target 1.5
        // away gives 2.25 against 4 and is hit; one exactly on the edge counts as well.
        if (glm::dot(d, d) <= m_blastRadius * m_blastRadius) targets.push_back(target);
    }
    for (oska::Entity* target : targets) {
        // Fetched again for each target because the previous attack may have changed the component
        // pools. Targets are rechecked for the same reason: an earlier hit may already have
        // deleted one.
        oska::CombatComponent* combat = self->getComponent<oska::CombatComponent>();
        if (!combat) return;
        if (!target->isDeleted()) combat->attackEntity(*target);
    }
}

void ExplodeOnDeath::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void ExplodeOnDeath::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- ParticlesOnContact -------------------------------------------------------------------

ParticlesOnContact::ParticlesOnContact(oska::Entity* owner, Callback onContact)
    : oska::Behavior(owner), m_onContact(std::move(onContact)) {
    setFlags(oska::COLLISION_ENTER);
}

void ParticlesOnContact::onCollisionEnter(const oska::CollisionEvent& event) {
    if ((otherFamily(event) & DRONE_FAMILY) == 0) return;
    // With neither a callback nor an effect there is nothing to do, so the contact point is not
    // worked out.
    if (!m_onContact && m_effect.empty()) return;
    const glm::vec2 point = contactPoint(event, *owner());
    // A callback replaces the built-in effect entirely; m_effect is used only when no callback was
    // given.
    if (m_onContact) {
        m_onContact(glm::vec3(point, 0.0f));
    } else if (oska::ParticleRendererSystem* system = particles()) {
        system->spawnEffect(m_effect, glm::vec3(point, 0.0f), kEffectDuration, 0.0f, true);
    }
}

void ParticlesOnContact::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void ParticlesOnContact::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
