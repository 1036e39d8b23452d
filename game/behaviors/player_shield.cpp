// Player One's shield: raising it, the absorbed damage that earns stun shots,
// the fade and the cooldown.

#include <algorithm>
#include <cmath>
#include <glm/vec3.hpp>
#include <memory>

#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_player_values.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_collision_families.h"
#include "game/ks_assets_tables.h"
#include "game/ks_bullet_spawning.h"

namespace game {

namespace {

constexpr int kAxisLeftTrigger = 4;
constexpr float kTriggerPulled = -0.25f;
// Alpha steps per update, not scaled by dt: a full fade takes 13 updates, twelve steps reaching
// 240 and the clamp ending the last at 255.
constexpr int kAlphaStep = 20;
constexpr const char* kShieldAnimation = "Shield";

struct ShieldSound {
    const char* name;
    int variation;
};
constexpr ShieldSound kSounds[] = {{"shieldup", 10}, {"shielddown", 10}, {"shielddeny", 1}};

// The sprite's alpha in 8-bit steps.
int alphaOf(const oska::SpriteComponent& sprite) {
    // Rounding keeps the round trip exact: step 20 stored as 20/255 comes back as 20, where
    // truncation could give 19 and make the fade uneven.
    return static_cast<int>(std::lround(std::clamp(sprite.color.a, 0.0f, 1.0f) * 255.0f));
}
void setAlpha(oska::SpriteComponent& sprite, int alpha) {
    sprite.color.a = static_cast<float>(std::clamp(alpha, 0, 255)) / 255.0f;
}

void play(oska::Entity* entity, const char* effect) {
    if (oska::AudioComponent* audio = entity->getComponent<oska::AudioComponent>()) audio->playEffect(effect);
}

}  // namespace

// The constructor reads the shared prefab path, so a reset affects only shields made afterwards.
void Shield::resetSharedValues() { shieldPrefab = kShieldPrefab; }

Shield::Shield(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS | oska::NO_THROTTLE);
    oska::Engine* engine = oska::getEngine();
    if (!owner || !engine) return;

    // A prefab without a file would give an empty shield: the behaviour stays
    // idle instead.
    oska::Entity* shield = instantiatePresentPrefab(owner->area(), shieldPrefab);
    if (!shield) {
        oska::log(oska::LOG_ERROR, "game::Shield::Shield", __LINE__, "No shield for %s: prefab %s could not be made",
                  owner->name().c_str(), shieldPrefab.c_str());
    } else {
        // The shield starts transparent and inactive, so the first raise fades in from 0.
        if (oska::SpriteComponent* sprite = shield->getComponent<oska::SpriteComponent>()) sprite->color.a = 0.0f;
        shield->setActive(false);
        shield->setSerializable(false);
        if (DamagedAbsorbed* absorbed = shield->add<DamagedAbsorbed>()) absorbed->setActive(false);
        shieldEntity = oska::EntityHandle(shield);
    }

    oska::AudioComponent* audio = owner->addComponent<oska::AudioComponent>();
    if (!audio) return;
    for (const ShieldSound& sound : kSounds) {
        mapEffectSound(*audio, sound.name, sound.name);
        audio->setEffectVariation(sound.name, sound.variation);
        audio->setEffectOwner(sound.name, owner);
    }
}

Shield::~Shield() {
    // The shield goes with the behaviour that made it.
    oska::Entity* shield = shieldEntity.get();
    // The handle is emptied before the deletion, so nothing reached during deleteSelf can find the
    // dying shield through it.
    shieldEntity.reset();
    if (shield) shield->deleteSelf();
}

// Gives null when the shield is gone or sits in another area than the player; onUpdate then does
// nothing, and even the timer stands still.
oska::Entity* Shield::ownShield(oska::Area& area) {
    oska::Entity* shield = shieldEntity.get();
    return shield && &shield->area() == &area ? shield : nullptr;
}

// Each update moves the shield to the player, turns absorbed damage into stun shots, then runs the
// cycle Ready, Up, CoolingDown, Ready. The timer is reduced before the switch, so a time loaded by
// one state starts to run at the next update.
void Shield::onUpdate(float dt) {
    oska::Entity* self = owner();
    PlayerMovement* movement = self->get<PlayerMovement>();
    oska::Entity* shield = ownShield(self->area());
    if (!movement || !shield) return;
    // Components move between storages when the shield's activity changes:
    // look them up again after every change.
    auto sprite = [shield] { return shield->getComponent<oska::SpriteComponent>(); };
    auto collider = [shield] { return shield->getComponent<oska::ColliderComponent>(); };
    auto body = [shield] { return shield->addComponent<oska::RigidBodyComponent>(); };

    shield->transform().setPosition(self->transform().localPosition());
    timer -= dt;

    // The sprite is required too, so collider and picture change size together. The scale is the
    // diameter plus 1: a radius of 1.5 gives 4.
    if (oska::ColliderComponent* c = collider(); c && sprite() && radius != c->circle_radius) {
        c->circle_radius = radius;
        sprite()->transform.setScale(glm::vec3(2.0f * radius + 1.0f, 2.0f * radius + 1.0f, 1.0f));
    }

    DamagedAbsorbed* absorbed = shield->get<DamagedAbsorbed>();
    if (absorbed) {
        shieldAbsorbed = absorbed->absorbedAmount();
        shieldDamageThreshold = damageThreshold;
        // One shot at most per update, and the remainder is kept: with a threshold of 50, an
        // absorbed 120 gives a shot and leaves 70, the next update gives another and leaves 20.
        // Exactly 50 earns nothing.
        if (absorbed->absorbedAmount() > damageThreshold) {
            stunShots += 1;
            absorbed->setAbsorbedAmount(absorbed->absorbedAmount() - damageThreshold);
        }
    }

    const bool pulled = oska::Input::axisValue(movement->controller, kAxisLeftTrigger) > kTriggerPulled;
    auto setFamily = [&](std::uint32_t family) {
        if (oska::RigidBodyComponent* b = body()) b->collide_family = family;
    };
    auto fade = [&](int step) {
        if (oska::SpriteComponent* s = sprite()) setAlpha(*s, alphaOf(*s) + step);
    };

    switch (state) {
        case Ready:
            if (absorbed) absorbed->setActive(false);
            setFamily(0);
            // A cooldown shorter than the fade leaves some alpha over, so Ready goes on fading.
            fade(-kAlphaStep);
            if (pulled) {
                // Up leaves this value alone, so the HUD timer stays full until the cooldown
                // starts to count it down.
                shieldHudTimer = shieldHudCooldown;
                timer = upTime;
                oska::RigidBodyComponent* ownerBody = self->getComponent<oska::RigidBodyComponent>();
                // Without a body the shield is not raised; the state stays Ready and the next
                // pulled update tries again.
                if (!ownerBody) return;
                movement->animator.requestState(AnimState::Special);
                play(self, "shieldup");
                state = Up;
                if (oska::ParticleRendererSystem* system =
                        oska::getEngine()->getSystem<oska::ParticleRendererSystem>()) {
                    const glm::vec3 at = self->transform().localPosition();
                    oska::ParticleEmitterComponent& active = system->spawnEffect(kActiveEffect, at, 0.6f, 0.0f, true);
                    if (oska::ParticleEffectInstance* instance = system->effectOf(active)) {
                        // The effect follows the player for as long as the player
                        // is there.
                        const oska::EntityHandle follow(self);
                        // A handle is captured, not the player's pointer, since the effect can
                        // outlast the player; it then stays at its last position.
                        instance->onStep = [instance, follow](oska::ParticleEmitterComponent&, float) {
                            oska::Entity* player = follow.get();
                            if (player && player->hasComponent<oska::RigidBodyComponent>())
                                instance->position = player->transform().localPosition();
                        };
                        active.inherited_velocity.y = ownerBody->velocity.y;
                    }
                    system->spawnScreenEffect(kUseEffect, glm::vec3(0.57f, 1.33f, 0.0f), 0.94f, 0.2f, true);
                }
            }
            break;
        case Up: {
            if (absorbed) absorbed->setActive(true);
            // Activation comes before the family and the fade, whose lookups must find the
            // components where the change has put them.
            shield->setActive(true);
            setFamily(PLAYER_SHIELD_FAMILY);
            const oska::AnimationComponent* animation = self->getComponent<oska::AnimationComponent>();
            // While the shield animation plays, the player is held still horizontally and the
            // shield does not fade in; the fade starts once another animation runs.
            if (animation && animation->frames && animation->current_animation == kShieldAnimation) {
                if (oska::RigidBodyComponent* ownerBody = self->getComponent<oska::RigidBodyComponent>())
                    ownerBody->velocity.x = 0.0f;
            } else {
                fade(kAlphaStep);
            }
            if (timer < 0.0f) {
                play(self, "shielddown");
                timer = cooldown;
                state = CoolingDown;
            }
            break;
        }
        case CoolingDown:
            if (absorbed) absorbed->setActive(false);
            setFamily(0);
            fade(-kAlphaStep);
            // Deactivated only once fully transparent, and last, after the family and the fade
            // have used the components.
            if (oska::SpriteComponent* s = sprite(); s && alphaOf(*s) == 0) shield->setActive(false);
            shieldHudTimer = timer;
            if (timer < 0.0f) {
                state = Ready;
                timer = 0.0f;
            } else if (pulled && !denyPlayed) {
                // denyPlayed limits the sound to one per pull, until the trigger is released. A
                // trigger still held when the shield drops counts as a pull and can be denied at
                // the first cooling update.
                play(self, "shielddeny");
                denyPlayed = true;
            } else if (!pulled) {
                denyPlayed = false;
            }
            break;
        default:
            break;
    }
    shieldHudCooldown = cooldown;
}

// ---- JSON and editor ----------------------------------------------------------------------

void Shield::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void Shield::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
