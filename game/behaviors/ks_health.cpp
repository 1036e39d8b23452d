/*
 * Heals players who touch pickups, stations and platforms. Each collision handler gets its player
 * from playerInContact and then checks the movement state before it changes any health. The
 * station also splits its work in two: contacts only raise a flag, and the frame update turns that
 * flag into the prompt's fade and clears it again.
 */
#include "game/behaviors/ks_health.h"

#include <algorithm>

#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_collision_families.h"

namespace game {

namespace {

// Maps "pickup" to the "healthpickup" sound with a little random variation.
void setUpPickupSound(oska::Entity& entity) {
    oska::AudioComponent* audio = entity.addComponent<oska::AudioComponent>();
    oska::Engine* engine = oska::getEngine();
    // Without an audio component or an engine the entity simply has no pickup sound; healing does
    // not depend on it.
    if (!audio || !engine) return;
    audio->handles.findOrInsert("pickup") = engine->assets().getAudioSfx("healthpickup", false);
    audio->setEffectVariation("pickup", 10);
}

void playPickup(oska::Entity& entity) {
    if (oska::AudioComponent* audio = entity.getComponent<oska::AudioComponent>()) audio->playEffect("pickup");
}

}  // namespace

PlayerMovement* playerInContact(const oska::CollisionEvent& event) {
    // The family bit is tested before the entity is looked at, so other bodies are turned away
    // early.
    if (!event.other || (event.other->collide_family & PLAYER_FAMILY) == 0) return nullptr;
    oska::Entity* entity = event.other->owner();
    return entity ? entity->get<PlayerMovement>() : nullptr;
}

bool isGroundedMode(const PlayerMovement& player) {
    return player.moveState == PlayerMovement::Walking || player.moveState == PlayerMovement::Idle;
}

// ---- HealthPickupBehavior -------------------------------------------------------------------

HealthPickupBehavior::HealthPickupBehavior(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::COLLISION_ENTER);
    setUpPickupSound(*owner);
}

void HealthPickupBehavior::onCollisionEnter(const oska::CollisionEvent& event) {
    PlayerMovement* player = playerInContact(event);
    if (!player || !isGroundedMode(*player)) return;
    oska::CombatComponent* combat = player->owner()->getComponent<oska::CombatComponent>();
    // A touch that cannot heal returns before the sound and the deletion, so the pickup stays in
    // place.
    if (!combat) return;
    playPickup(*owner());
    combat->changeHealth(combat->max_health * kHealFraction, 0.0f);
    owner()->deleteSelf();
}

// ---- HealthStationBehavior ------------------------------------------------------------------

HealthStationBehavior::HealthStationBehavior(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS | oska::COLLISION_STAY);
    setUpPickupSound(*owner);
}

void HealthStationBehavior::onCollisionStay(const oska::CollisionEvent& event) {
    PlayerMovement* player = playerInContact(event);
    if (!player) return;
    if (player->moveState == PlayerMovement::Idle) {
        // Only an idle player raises the prompt, though a walking one may also use the station.
        // The flag is all that is recorded here, since the fade needs the dt that onUpdate
        // receives.
        if (m_charged) m_idlePlayerPresent = true;
    } else if (player->moveState != PlayerMovement::Walking) {
        return;
    }
    if (!m_charged || !oska::Input::isButtonPressed(player->controller, kUseButton)) return;

    owner()->removeComponent<oska::ParticleEmitterComponent>();
    for (oska::Entity* child : owner()->children()) {
        if (child) child->removeComponent<oska::ParticleEmitterComponent>();
    }
    oska::CombatComponent* combat = player->owner()->getComponent<oska::CombatComponent>();
    if (combat && owner()->hasComponent<oska::SpriteComponent>()) {
        // Adding the whole maximum covers any missing amount, whatever the current health.
        combat->changeHealth(combat->max_health, 0.0f);
        playPickup(*owner());
    }
    // Spent even when the heal above was skipped; nothing here sets it back to true.
    m_charged = false;
}

void HealthStationBehavior::onUpdate(float dt) {
    if (m_idlePlayerPresent) {
        // The level is a clock in seconds that doubles as opacity. From -0.5 the prompt waits half
        // a second, then fades in over one second and keeps counting up to 4. On the way down from
        // 4 it stays opaque for three seconds, fades for one, and is hidden below 0.
        if (m_promptLevel < kMaxPromptLevel) m_promptLevel = std::min(m_promptLevel + dt, kMaxPromptLevel);
    } else if (m_promptLevel > kMinPromptLevel) {
        m_promptLevel = std::max(m_promptLevel - dt, kMinPromptLevel);
    }

    // The exact comparison works because the level stops at its limits, so a resting prompt is not
    // touched. Both levels start equal, so the prompt keeps its initial state until the first
    // change.
    if (m_promptLevel != m_previousLevel) {
        if (oska::Entity* prompt = m_prompt.get(*owner())) {
            if (m_promptLevel >= 0.0f) {
                prompt->setActive(true);
                if (oska::SpriteComponent* sprite = prompt->getComponent<oska::SpriteComponent>())
                    sprite->color.a = std::min(m_promptLevel, 1.0f);
            } else {
                prompt->setActive(false);
            }
        }
    }
    m_previousLevel = m_promptLevel;
    // Cleared after use, so the prompt keeps rising only while contacts report an idle player anew
    // before each update.
    m_idlePlayerPresent = false;
}

// ---- HealthPlatformBehavior -----------------------------------------------------------------

HealthPlatformBehavior::HealthPlatformBehavior(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::COLLISION_STAY);
}

void HealthPlatformBehavior::onCollisionStay(const oska::CollisionEvent& event) {
    PlayerMovement* player = playerInContact(event);
    if (!player || !isGroundedMode(*player)) return;
    // Added per contact call and not scaled by time: 100 calls add about 1 health.
    player->setHealth(player->getHealth() + kHealthPerStep);
}

}  // namespace game
