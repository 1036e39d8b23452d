// Player One's baton attack: hit boxes on the attack animation's frames and
// the camera look-ahead.

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <memory>

#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_assets_tables.h"

namespace game {

namespace {

constexpr const char* kHitSound = "batonhit";
constexpr const char* kMeleeAnimation = "Melee";
constexpr const char* kCameraTargetName = "ctrg";
constexpr int kAxisMoveX = 0;
constexpr int kAxisMoveY = 1;
constexpr int kAxisRightTrigger = 5;
// The trigger counts as pulled above this value, so an axis resting at 0 already attacks.
constexpr float kTriggerPulled = -0.25f;
constexpr float kEffectDuration = 0.4f;

// A hit frame: where the hit box appears (facing right) and which way the
// sparks of its contacts turn.
struct HitFrame {
    std::int32_t frame;
    glm::vec2 offset;
    float sparkAngle;
};
// As the frames pass, the offsets sweep the box down in front of the player, since y grows
// downwards here: -0.6, -0.1, then 0.45. A frame not listed makes no hit box.
constexpr HitFrame kHitFrames[] = {
    {2, {0.9f, -0.6f}, 2.3667016f},
    {3, {1.2f, -0.1f}, 2.8999519f},
    {4, {1.2f, 0.45f}, 3.1521170f},
};

// Looked up at the moment of use and null without an engine, so callers test the result before
// they spawn an effect.
oska::ParticleRendererSystem* particles() {
    oska::Engine* engine = oska::getEngine();
    return engine ? engine->getSystem<oska::ParticleRendererSystem>() : nullptr;
}

}  // namespace

void Melee::resetSharedValues() {
    // -1 matches none of the hit frames, so the first one reached is not mistaken for one already
    // handled.
    lastMeleeFrame = -1;
    hitBoxPrefab = kHitBoxPrefab;
}

Melee::Melee(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS | oska::NO_THROTTLE);
    if (!owner) return;
    oska::AudioComponent* audio = owner->addComponent<oska::AudioComponent>();
    oska::Engine* engine = oska::getEngine();
    if (!audio || !engine) return;
    mapEffectSound(*audio, kHitSound, kHitSound);
    audio->setEffectVariation(kHitSound, 10);
}

Melee::~Melee() = default;

// Does two jobs in order: a pulled trigger asks the movement's animator for the Attack state, and
// once the Melee animation plays, its frames are passed to handleFrame. The animation is started
// by PlayerMovement::updateAnimationState at the frame's end, so the request alone makes no hit
// box.
void Melee::onUpdate(float dt) {
    oska::Entity* self = owner();
    PlayerMovement* movement = self->get<PlayerMovement>();
    if (!movement) return;
    const bool facingRight = movement->isFacingRight();
    swingDirection = facingRight ? glm::vec2(1.0f, 0.0f) : glm::vec2(-1.0f, 0.0f);
    attackTimer -= dt;

    // The axis is read as a level, not as a press, so a trigger held down attacks again whenever
    // the cooldown has run below zero.
    if (oska::Input::axisValue(movement->controller, kAxisRightTrigger) > kTriggerPulled && attackTimer < 0.0f) {
        attackTimer = attackCooldown;
        if (!self->hasComponent<oska::RigidBodyComponent>()) return;
        movement->animator.requestState(AnimState::Attack);
    }

    oska::AnimationComponent* animation = self->getComponent<oska::AnimationComponent>();
    if (!animation || !animation->frames || animation->current_animation != kMeleeAnimation) return;
    const auto frame = static_cast<std::int32_t>(animation->currentFrame);
    // An animation frame can last several steps; without this test a box would be spawned in each
    // of them. Frames without a hit box are remembered too, so frame 2 of the next swing counts as
    // new again.
    if (frame == lastMeleeFrame) return;
    handleFrame(frame, facingRight);
    lastMeleeFrame = frame;
}

// Looks the frame up in the table and spawns its hit box through spawnBullet, adding the sound and
// the swing effect on frame 2. A missing sound component or particle system skips its own part and
// leaves the rest to run.
void Melee::handleFrame(std::int32_t frame, bool facingRight) {
    const HitFrame* hit = nullptr;
    for (const HitFrame& candidate : kHitFrames)
        if (candidate.frame == frame) hit = &candidate;
    if (!hit) return;

    oska::Entity* self = owner();
    const oska::RigidBodyComponent* body = self->getComponent<oska::RigidBodyComponent>();
    // Three quarters of the vertical speed is dropped, so a jump carries the box less than a run
    // does: a body at (3, -4) gives (3, -1) and a speed of about 3.16. Without a body the box
    // moves along swingDirection at speed 1.
    const glm::vec2 velocity = body ? glm::vec2(body->velocity.x, 0.25f * body->velocity.y) : swingDirection;
    const float speed = glm::length(velocity);
    const float mirror = facingRight ? 1.0f : -1.0f;
    const glm::vec3& local = self->transform().localPosition();
    // Facing left mirrors x alone: from (10, 5), frame 2 puts the box at (9.1, 4.4) instead of
    // (10.9, 4.4).
    const glm::vec2 position = glm::vec2(local) + glm::vec2(hit->offset.x * mirror, hit->offset.y);
    const oska::AnimationComponent* animation = self->getComponent<oska::AnimationComponent>();
    const float lifetime = animation ? animation->frameTimer : 0.0f;

    oska::AudioComponent* audio = self->getComponent<oska::AudioComponent>();
    if (hit->frame == 2 && audio) audio->playEffect(kHitSound);

    // A standing player's hit box has no direction: it stays where it appears.
    oska::Entity* hitBox = spawnBullet(self->area(), hitBoxPrefab, position, velocity, lifetime, speed, self);

    oska::ParticleRendererSystem* system = particles();
    if (hit->frame == 2 && system) {
        oska::ParticleEmitterComponent& swing =
            system->spawnEffect(kSwingEffect, self->transform().worldPosition(), kEffectDuration, 0.0f, true);
        if (oska::ParticleEffectInstance* instance = system->effectOf(swing)) {
            // The velocity is captured as a copy, so the effect keeps drifting as the swing began,
            // even if the player turns or stops meanwhile.
            instance->onStep = [instance, velocity](oska::ParticleEmitterComponent&, float stepDt) {
                instance->position += glm::vec3(velocity.x * stepDt, velocity.y * stepDt, 0.0f);
            };
            // The sign is set before the player's velocity is added, or fabs would fold that
            // velocity in. Facing left, with 2 from the effect and -3 from the player, this gives
            // -2 - 3 = -5 and not -1.
            swing.inherited_velocity.x =
                facingRight ? std::fabs(swing.inherited_velocity.x) : -std::fabs(swing.inherited_velocity.x);
            if (!facingRight) swing.spiral_invert_x = true;
            swing.inherited_velocity += velocity;
        }
    }

    if (!hitBox) return;
    // The box is there for its contacts; alpha 0 keeps its sprite from being seen.
    if (oska::SpriteComponent* sprite = hitBox->getComponent<oska::SpriteComponent>()) sprite->color.a = 0.0f;
    const float sparkAngle = hit->sparkAngle * mirror;
    // Runs later, at a contact, so it captures plain values and looks the particle system up again
    // instead of holding pointers from this step.
    hitBox->add<ParticlesOnContact>([sparkAngle, velocity](const glm::vec3& p) {
        oska::ParticleRendererSystem* sparksSystem = particles();
        if (!sparksSystem) return;
        oska::ParticleEmitterComponent& sparks =
            sparksSystem->spawnEffect(kSparkEffect, glm::vec3(p.x, p.y, p.z + 1.0f), kEffectDuration, 0.0f, true);
        // The inert emitter belongs to the system and not to this contact, so it must not be
        // turned or given a velocity.
        if (&sparks == &sparksSystem->inertEmitter()) return;
        sparks.transform.setRotationRadf(sparkAngle);
        sparks.inherited_velocity += velocity;
    });
}

// Eases the camera target child towards a point ahead of the player: up to 5 sideways and 3
// vertically with the stick, or 2.5 to the facing side when the stick gives no x. Without a
// PlayerMovement the target is the player's own position.
void Melee::onFrameEnd() {
    if (stepIsPaused()) return;  // the lean eases only while the game runs
    oska::Entity* self = owner();
    glm::vec2 target(0.0f);
    if (const PlayerMovement* movement = self->get<PlayerMovement>()) {
        target = glm::vec2(5.0f * oska::Input::axisValue(movement->controller, kAxisMoveX),
                           -3.0f * oska::Input::axisValue(movement->controller, kAxisMoveY));
        if (std::fabs(target.x) < 1e-5f) target.x = movement->isFacingRight() ? 2.5f : -2.5f;
    }
    oska::Entity* cameraTarget = nullptr;
    for (oska::Entity* child : self->children()) {
        if (child && child->name() == kCameraTargetName) {
            cameraTarget = child;
            break;
        }
    }
    if (!cameraTarget) {
        // Said once for the level (deleted in the editor, say), not at every
        // step nor for every player.
        constexpr const char* kLacks = "lacks cam target child expected by player_mele_behavior";
        oska::sayEntityMistake("game::Melee::onFrameEnd", __LINE__, oska::LOG_WARNING, *self, "Melee_behavior",
                               kLacks, "Entity " + oska::entityShown(*self) + " " + kLacks);
        return;
    }
    const glm::vec3 current = cameraTarget->transform().localPosition();
    // Each call covers 3 percent of the remaining way: from 0 towards 5, x becomes 0.15 and then
    // 0.2955. The share is not scaled by elapsed time, so the pace follows the number of steps.
    cameraTarget->transform().setPosition(
        glm::vec3(0.97f * current.x + 0.03f * target.x, 0.97f * current.y + 0.03f * target.y, 0.0f));
}

}  // namespace game
