// The players' movement: running, jumping, dashing, landing, the tether
// between the two players, and the animation states and sounds that follow.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_content_shape.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_json_numbers.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_ray.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_assets_tables.h"
#include "game/ks_looked_up_names.h"
#include "game/ks_math.h"

namespace game {

namespace {

constexpr const char* kJumpTrailCyan = "assets/particle_fx/JumpTrailVFXCyan.pfx";
constexpr const char* kJumpTrailRed = "assets/particle_fx/JumpTrailVFXRed.pfx";
constexpr const char* kLandEffect = "assets/particle_fx/JumpLandVFX.pfx";

// Feet rays: from the body position + (offset, kFeetRayDrop) straight down.
constexpr float kFeetRayDrop = 0.7f;
// With the drop of 0.7 the rays end 1.15 below the body position, as y grows downwards. A longer
// ray would report ground while the player is still further above it.
constexpr float kFeetRayLength = 0.45f;
// Applied to both sides of the body, so a player with one foot over an edge still finds the
// platform under the other.
constexpr float kPlayerOneFeetOffset = 0.37f;
constexpr float kPlayerTwoFeetOffset = 0.22f;

// Input: controller axes and buttons.
constexpr int kAxisMoveX = 0;
constexpr int kAxisMoveY = 1;
constexpr int kButtonJump = 0;
constexpr int kButtonDash = 2;
constexpr int kButtonDashAlt = 4;

// Applied once per step and not scaled by time: a speed of 10 becomes 2, then 0.4.
constexpr float kIdleDamping = 0.2f;
constexpr float kTetherDamping = 0.04f;
// A contact counts as ground when its normal lies within about 41 degrees of the vertical, which
// rules out walls and steep slopes.
constexpr float kGroundNormalY = 0.75f;
// Negative because up is negative y here: a stick y of 1 gives the dash direction a y of -0.4.
constexpr float kDashRiseFactor = -0.4f;

// The effects whose emitter becomes the player when the animation state changes.
constexpr const char* kOwnedEffects[] = {"jump", "doublejump", "footstep", "land", "ouch"};

// Gives -1, 0 or 1. The 0 matters in updateTether: a partner straight above or below has sign 0,
// which differs from either walking direction.
float sign(float v) { return static_cast<float>((v > 0.0f) - (v < 0.0f)); }

oska::RigidBodyComponent* bodyOf(oska::Entity* entity) {
    return entity ? entity->getComponent<oska::RigidBodyComponent>() : nullptr;
}

// The dash code sets 2 while dashing and 0 at its end. An entity without the component is left
// alone.
void setCombatState(oska::Entity* entity, std::int32_t state) {
    if (oska::CombatComponent* combat = entity->getComponent<oska::CombatComponent>()) combat->state = state;
}

template <typename T>
T* systemOf() {
    oska::Engine* engine = oska::getEngine();
    return engine ? engine->getSystem<T>() : nullptr;
}

}  // namespace

void PlayerMovement::resetSharedValues() {
    deadZone = 0.2f;
    jumpSpeed = 6.0f;
    tetherDistance = 24.0f;
    // Must stay below tetherDistance, because updateTether divides by their difference to fade the
    // line in.
    tetherStartDistance = 22.0f;
    hitRadius = 0.6f;
    jumpDuration = 0.3f;
    footstepIntervalDefault = 0.5f;
    num_jumps = 1;
    invFlashTime = 0.05f;
    // One entry per player, picked by index(), so one player's jump or time in the air does not
    // touch the other's.
    jumpedThisFrame[0] = jumpedThisFrame[1] = false;
    airTime[0] = airTime[1] = 0.0f;
}

// Which player this is comes from the entity's name at construction. It decides the trail, the
// sounds and the animator's set-up here, and later the feet rays and the tether's partner. A null
// owner gets its flags set and no further set-up.
PlayerMovement::PlayerMovement(oska::Entity* owner, std::int32_t controllerIndex)
    : oska::Behavior(owner), is_zivi(owner && owner->name() == kPlayerOneName), controller(controllerIndex) {
    setFlags(oska::FRAME_HOOKS | oska::KEY_DOWN | oska::COLLISION_ENTER | oska::COLLISION_STAY | oska::COLLISION_EXIT |
             oska::HEALTH_CHANGED | oska::NO_THROTTLE);
    if (!owner) return;
    const bool isPlayerOne = is_zivi;
    if (!mask()) reportMissing("game::PlayerMovement::PlayerMovement", "has no \"mask\" child");
    // A copy kept to bring the player back as it was (the editor's undo, a
    // trial run's end) holds what the player had: its trail or none, the
    // trail's effect and the sounds chosen when it was made, by the name it
    // had then.
    const bool kept = oska::KeptIdentities::on();
    if (!trailEntity() && !kept) owner->addChild(std::string(kJumpTrailName));
    if (!kept) setUpJumpTrail(isPlayerOne);
    owner->addComponent<oska::CombatComponent>(oska::CombatEntityType::PLAYER);
    if (!kept) setUpSounds(isPlayerOne);
    animator.setUp(isPlayerOne);
}

PlayerMovement::~PlayerMovement() = default;

// Reads the player's effect file onto the emitter of the trail child. If the trail already had an
// emitter, its values are first written to JSON, the effect is read over them, and the result is
// written out again so that the two can be compared and the differences reported.
void PlayerMovement::setUpJumpTrail(bool isPlayerOne) {
    oska::Entity* trail = trailEntity();
    if (!trail) {
        reportMissing("game::PlayerMovement::PlayerMovement", "has no \"Jump Trail\" child");
        return;
    }
    // An emitter the trail was read with is set from the effect all the
    // same: what the level held besides is said, as not read.
    const bool readWithTrail = trail->getComponent<oska::ParticleEmitterComponent>() != nullptr;
    oska::ParticleEmitterComponent* emitter = trail->addComponent<oska::ParticleEmitterComponent>();
    oska::Engine* engine = oska::getEngine();
    if (!emitter || !engine) return;
    const char* file = isPlayerOne ? kJumpTrailCyan : kJumpTrailRed;
    const oska::JsonValue effect = engine->assets().loadJson(file);
    // A file that yields no object leaves the emitter as it is.
    if (!effect.isObject()) return;
    oska::JsonValue asRead;
    if (readWithTrail) {
        oska::writeJsonValue(*emitter, asRead);
        // The emitter's fields are floats: each is named by its own
        // shortest text, as the level would have written it.
        const std::function<void(oska::JsonValue&)> asWritten = [&](oska::JsonValue& value) {
            if (value.isNumber()) {
                char text[32];
                // A float 0.1 widened to double is 0.100000001..., while its shortest float text
                // is 0.1, and reading that text back gives the double 0.1. The 32 characters are
                // enough for the shortest text of a float.
                const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(value.getNumber())).ptr;
                value.setNumber(std::strtod(std::string(text, end).c_str(), nullptr));
            } else if (value.isObject()) {
                for (auto& entry : value.getObject()) asWritten(entry.value);
            } else if (value.isArray()) {
                for (oska::JsonValue& element : value.getArray()) asWritten(element);
            }
        };
        asWritten(asRead);
    }
    {
        // Its mistakes are named in the effect's file; a value refused
        // there leaves the field as the level gave it, and is said so.
        const oska::AssetSourceFile source(file);
        // Made only for a trail that brought its own emitter, as asRead is empty otherwise. It
        // ends with this block, as the source file's naming does, so the report below names the
        // trail entity instead.
        std::optional<oska::ReadOntoHeldValues> ontoHeld;
        if (readWithTrail) ontoHeld.emplace(asRead);
        oska::readJsonMembers(*emitter, effect);
    }
    if (readWithTrail) {
        oska::JsonValue set;
        oska::writeJsonValue(*emitter, set);
        const oska::AssetSourceEntity who(oska::entityShown(*trail));
        const std::string why = std::string("the player's movement sets its jump trail from [") + file + "]";
        oska::sayValuesNotRead(asRead, &set, "ParticleEmitter", why.c_str());
    }
}

void PlayerMovement::setUpSounds(bool isPlayerOne) {
    // The player's sounds need an Audio component: one read from the file
    // or added by another behaviour is taken, else one is added, so the
    // sounds are there at the first read, whatever the order of the player's
    // components and behaviours (a save then holds them all the same).
    oska::AudioComponent* audio = owner()->addComponent<oska::AudioComponent>();
    oska::Engine* engine = oska::getEngine();
    if (!audio || !engine) return;
    auto map = [&](const char* effect, const char* sound) { mapEffectSound(*audio, effect, sound); };
    map("footstep", "footstep");
    map("jump", "ridizevjump");
    map("doublejump", "ridizevdoublejump");
    map("land", "land");
    map("dash", "dash");
    for (const char* effect : {"footstep", "jump", "doublejump", "land", "dash"}) audio->setEffectVariation(effect, 10);
    // Both players map their pain sound to the same effect name, so onHealthChanged can play
    // "ouch" without asking which player it is.
    if (isPlayerOne) {
        map("ouch", "gutzpain");
    } else {
        map("ouch", "ridizevpain");
        audio->setEffectVolume("ouch", 50, 0);
    }
}

// __LINE__ is this helper's own line whoever calls it, so the function name is what tells where a
// warning arose.
void PlayerMovement::reportMissing(const char* function, const char* missing) {
    const std::string text = oska::entityShown(*owner()) + " " + missing;
    oska::sayEntityMistake(function, __LINE__, oska::LOG_WARNING, *owner(), "PlayerMovement", missing, text);
}

// ---- JSON -------------------------------------------------------------------------------------

void PlayerMovement::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void PlayerMovement::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- operations -------------------------------------------------------------------------------

bool PlayerMovement::isFacingRight() const {
    // The sprite's flip flag is where the facing is kept, and the melee attack reads it through
    // this method. Without a sprite the answer is left.
    const oska::SpriteComponent* sprite = owner()->getComponent<oska::SpriteComponent>();
    return sprite && (sprite->flags & oska::SpriteComponent::FLIP_X) == 0;
}

// Turns the player's sprite, the mask's sprite and the player's own emitter together, the emitter
// by a negative width. The player's sprite turns only if there is an emitter as well, which
// onUpdate adds before it calls this.
void PlayerMovement::setFacingRight(bool right) {
    oska::ParticleEmitterComponent* trail = owner()->getComponent<oska::ParticleEmitterComponent>();
    oska::SpriteComponent* sprite = owner()->getComponent<oska::SpriteComponent>();
    if (trail && sprite) {
        const glm::vec2 size(right ? 2.0f : -2.0f, 2.0f);
        trail->start_size = size;
        trail->end_size = size;
        sprite->setFlipX(!right);
    }
    if (oska::Entity* maskChild = mask()) {
        if (oska::SpriteComponent* maskSprite = maskChild->getComponent<oska::SpriteComponent>())
            maskSprite->setFlipX(!right);
    }
}

float PlayerMovement::getHealth() const {
    const oska::CombatComponent* combat = owner()->getComponent<oska::CombatComponent>();
    // Without a combat component the answer is 1, so such a player does not read as having no
    // health.
    return combat ? combat->health : 1.0f;
}

void PlayerMovement::setHealth(float health) {
    if (oska::CombatComponent* combat = owner()->getComponent<oska::CombatComponent>()) {
        combat->health = health;
        // Set along with the health, so that the value and its target agree after the call.
        combat->targetHealth = health;
    }
}

// ---- step -------------------------------------------------------------------------------------

void PlayerMovement::onFrameBegin() {
    jumpedThisFrame[index()] = false;
    oska::RigidBodyComponent* body = bodyOf(owner());
    if (!body) return;
    const float offset = is_zivi ? kPlayerOneFeetOffset : kPlayerTwoFeetOffset;
    // Casts one ray for each foot and stops as soon as ground is known, from a contact or from the
    // first ray. For player one at (10, 5) the rays start at (9.63, 5.7) and (10.37, 5.7) and end
    // at y 6.15.
    for (const float dx : {-offset, offset}) {
        if (groundFlags != 0) break;
        oska::Ray ray;
        ray.origin = body->position + glm::vec2(dx, kFeetRayDrop);
        ray.direction = glm::vec2(0.0f, 1.0f);
        ray.length = kFeetRayLength;
        ray.end = ray.origin + ray.direction * ray.length;
        ray.mask = kPlatformFamily;
        float distance = ray.length;
        if (owner()->area().raycast(ray, &distance, nullptr)) groundFlags |= kGroundRay;
    }
}

// Handles in turn the health display, the blinking, the facing, the jump and the dash. Jumping and
// dashing write the body's velocity here; walking does so later, in updateAnimationState, which
// also receives the jump flag set here.
void PlayerMovement::onUpdate(float dt) {
    oska::Entity* self = owner();
    const int me = index();
    airTime[me] += dt;

    if (oska::CombatComponent* combat = self->getComponent<oska::CombatComponent>()) {
        oska::ScreenUISystem::setPlayerHud(is_zivi ? 0 : 1, combat);
        if (oska::HDRControlSystem* hdr = systemOf<oska::HDRControlSystem>()) {
            // A maximum of 0 would mean a division by zero, so it counts as no health.
            const float factor = combat->max_health != 0.0f ? combat->health / combat->max_health : 0.0f;
            hdr->lowerConsoleFactor(factor);
        }
    }

    oska::SpriteComponent* sprite = self->getComponent<oska::SpriteComponent>();
    if (!sprite) reportMissing("game::PlayerMovement::onUpdate", "has no sprite");
    if (invulnerabilityTimer > 0.0f) {
        invulnerabilityTimer -= dt;
        // The timer's remainder within a cycle of twice invFlashTime picks the alpha. With 0.05, a
        // timer of 0.17 leaves 0.07 and shows 0.1, while a timer of 0.12 leaves 0.02 and shows 1.
        if (sprite) sprite->color.a = std::fmod(invulnerabilityTimer, 2.0f * invFlashTime) > invFlashTime ? 0.1f : 1.0f;
    } else if (sprite) {
        sprite->color.a = 1.0f;
    }

    // Both setFacingRight and the dash trail use this emitter, so it is added before either is
    // reached in the step.
    if (!self->getComponent<oska::ParticleEmitterComponent>()) {
        self->addComponent<oska::ParticleEmitterComponent>(50, oska::ParticleEmitterSpawnShape::POINT, 1.0f, 2.0f,
                                                           0.0f);
    }

    const float x = oska::Input::axisValue(controller, kAxisMoveX);
    const float y = oska::Input::axisValue(controller, kAxisMoveY);
    const bool pastDeadZone = std::fabs(x) > deadZone;
    const bool jumpHeld = oska::Input::isButtonDown(controller, kButtonJump);
    const bool jumpPressed = oska::Input::isButtonPressed(controller, kButtonJump);
    const bool grounded = isGrounded();
    const bool groundJump = grounded && jumpPressed;
    jumpedThisFrame[me] = false;

    // Inside the dead zone the last facing stays, so letting go of the stick does not turn the
    // player.
    if (pastDeadZone) setFacingRight(x >= kFacingThreshold);

    // airTime counts from the last grounded step, which set it to 0.
    const bool coyote = airTime[me] < kCoyoteTime;
    if (grounded) {
        jumpsLeft = maxJumps;
        airTime[me] = 0.0f;
    }

    // A ground jump takes nothing from jumpsLeft. Either branch merely arms the timer; the rise
    // itself comes from holding the button, below.
    if (groundJump) {
        jumpTimer = jumpDuration;
    } else if (jumpPressed && jumpsLeft != 0) {
        jumpTimer = jumpDuration;
        // A jump in the first moments after leaving the ground costs no air jump.
        if (!grounded && !coyote) --jumpsLeft;
        // With num_jumps at 1, an air jump that takes jumpsLeft from 1 to 0 plays this sound. A
        // jump that leaves it at 1 gets the "jump" sound from updateAnimationState instead.
        if (jumpsLeft < num_jumps) {
            if (oska::AudioComponent* audio = self->getComponent<oska::AudioComponent>())
                audio->playEffect("doublejump");
        }
    }

    if (jumpHeld) {
        if (jumpTimer > 0.0f) {
            jumpTimer -= dt;
            // Set again in each held step, so the speed stays the same until the timer runs out: 6
            // for 0.3 seconds is a rise of about 1.8.
            if (oska::RigidBodyComponent* body = bodyOf(self)) body->velocity.y = -jumpSpeed;
            jumpedThisFrame[me] = true;
        }
    } else {
        jumpTimer = 0.0f;  // releasing the button cuts the jump
    }

    updateDash(dt, x, y, pastDeadZone);

    if (dashCooldownTimer > 0.0f) {
        dashCooldownTimer -= dt;
    } else {
        dashReady = true;
    }
}

// Moves the player between Idle, Walking and Dashing. A dash starts from Walking alone, so a
// player at rest first needs a step with the stick past the dead zone. It ends in Idle, which also
// stops the trail. The state changes go on even if the body, the emitter or the audio is missing.
void PlayerMovement::updateDash(float dt, float x, float y, bool pastDeadZone) {
    oska::Entity* self = owner();
    oska::RigidBodyComponent* body = bodyOf(self);
    oska::ParticleEmitterComponent* trail = self->getComponent<oska::ParticleEmitterComponent>();
    switch (moveState) {
        case Walking: {
            footstepTimer -= dt;
            // There is no break here, so a dash pressed in the very step in which the stick falls
            // back still starts and replaces Idle.
            if (!pastDeadZone) moveState = Idle;
            const bool dashPressed = oska::Input::isButtonPressed(controller, kButtonDashAlt) ||
                                     oska::Input::isButtonPressed(controller, kButtonDash);
            if (!dashReady || !dashPressed) break;
            if (trail) {
                trail->material = getMaterial(is_zivi ? 0 : 1);
                trail->min_lifetime = 0.15f;
                trail->max_particles = is_zivi ? 10u : 20u;
                trail->spawnSpeed = 1.0f;
                trail->spawnShape = oska::ParticleEmitterSpawnShape::POINT;
                oska::AnimationComponent* animation = self->getComponent<oska::AnimationComponent>();
                // The trail's particles use the player's own sheet with its Run animation, so they
                // resemble the running player.
                if (animation && animation->spritesheet.isLoaded()) trail->setSpriteSheet(animation->spritesheet);
                trail->isAnimated = true;
                trail->setCurrentAnimation("Run");
            }
            moveState = Dashing;
            // Kept at the stick's length, not normalised: the dash velocity is dash_speed times
            // this, so a stick pushed half way gives half the speed.
            dashDirection = glm::vec2(x, kDashRiseFactor * y);
            // dash_distance serves as a time here, since dashTimeLeft is counted down by dt.
            dashTimeLeft = dash_distance;
            // Leaves no air jump after the dash until the player is grounded again and onUpdate
            // refills the count.
            jumpsLeft = 0;
            if (oska::AudioComponent* audio = self->getComponent<oska::AudioComponent>()) audio->playEffect("dash");
            break;
        }
        case Dashing: {
            dashReady = false;
            dashTimeLeft -= dt;
            const glm::vec2 along = safeNormalize(dashDirection);
            // The ray needs a direction and a length, so a zero stick direction or a step without
            // time casts none.
            if (dashTimeLeft > 0.0f && dt > 0.0f && body && along != glm::vec2(0.0f)) {
                // A wall ahead ends the dash.
                oska::Ray ray;
                ray.origin = body->position;
                ray.direction = along;
                // The way covered in one step with the stick fully sideways: a dt of 0.02 and a
                // dash_speed of 20 look 0.4 ahead.
                ray.length = dt * dash_speed;
                ray.end = ray.origin + ray.direction * ray.length;
                ray.mask = kPlatformNonOneWayFamily;
                float distance = ray.length;
                if (self->area().raycast(ray, &distance, nullptr)) dashTimeLeft = 0.0f;
            }
            if (dashTimeLeft > 0.0f) {
                setCombatState(self, 2);  // damage is ignored while dashing
                if (body) body->velocity = dash_speed * dashDirection;
            } else {
                endDash();
            }
            break;
        }
        case Idle: {
            if (invulnerabilityTimer <= 0.0f) {
                if (oska::SpriteComponent* sprite = self->getComponent<oska::SpriteComponent>()) sprite->color.a = 1.0f;
            }
            // The dash raised this limit; 0 stops new particles once the player is back in Idle.
            if (trail) trail->max_particles = 0;
            if (pastDeadZone) {
                moveState = Walking;
            } else if (body) {
                // This also brakes the speed left over from a finished dash, since endDash does
                // not touch the velocity.
                body->velocity.x *= kIdleDamping;
            }
            break;
        }
        default:
            break;
    }
}

// Reached when the dash time runs out, when a wall is ahead and when the tether is overstretched.
// The combat state has to return to 0 here, or the player would go on ignoring damage.
void PlayerMovement::endDash() {
    moveState = Idle;
    dashCooldownTimer = dash_cooldown;
    setCombatState(owner(), 0);
}

// The order matters. Walking changes the velocity in updateAnimationState, so the tether damps it
// afterwards, and the ground flags are cleared last because the animation step still reads them.
void PlayerMovement::onFrameEnd() {
    updateAnimationState(jumpedThisFrame[index()]);
    updateTether();
    groundFlags = 0;
}

// Turns the state of the step into requests to the animator, applies the walking speed and
// switches the platform collisions. The state is copied into cur at the start, so requests made
// here do not change the later tests on it. No animation is started unless advance returns true.
void PlayerMovement::updateAnimationState(bool jumped) {
    oska::Entity* self = owner();
    oska::AnimationComponent* animation = self->getComponent<oska::AnimationComponent>();
    oska::RigidBodyComponent* body = self->getComponent<oska::RigidBodyComponent>();
    if (!animation || !body || !self->getComponent<oska::ColliderComponent>()) return;

    const float x = oska::Input::axisValue(controller, kAxisMoveX);
    const std::int32_t cur = animator.current();
    const bool grounded = isGrounded();
    const auto is = [cur](AnimState s) { return cur == static_cast<std::int32_t>(s); };

    if (moveState == Walking) {
        // The speed builds up step by step within the limit: with m_MovementSpeed 5 and the stick
        // at 0.5 it goes from 0 to 2.5 to 5 and stays there.
        body->velocity.x = std::clamp(body->velocity.x + m_MovementSpeed * x, -m_MovementSpeed, m_MovementSpeed);
        if (grounded) {
            animator.requestState(AnimState::Run);
            // updateDash counts this timer down while walking, in the air as well, so a footstep
            // can sound directly after a landing.
            if (footstepTimer <= 0.0f) {
                if (oska::AudioComponent* audio = self->getComponent<oska::AudioComponent>())
                    audio->playEffect("footstep");
                footstepTimer = footstepInterval;
            }
        } else {
            animator.requestState(AnimState::Fall);
        }
    } else if (moveState == Idle) {
        // The feet rays can still reach the ground in the first steps of a jump, so a player in
        // Jump is not asked to stand.
        animator.requestState(grounded && !is(AnimState::Jump) ? AnimState::Stand : AnimState::Fall);
    }

    // One-way platforms hold the player again once it comes down onto them.
    if (body->velocity.y > 0.0f && (groundFlags & kGroundRay) && !is(AnimState::Land))
        body->collide_against |= kPlatformFamily;

    // The Land state also matters to onCollisionEnter, which makes the landing effect only while
    // it is current.
    if (is(AnimState::Fall) && grounded) animator.requestState(AnimState::Land);

    if (oska::Entity* trailChild = trailEntity()) {
        // The trail is fed in the air and stops on the ground.
        if (auto* trail = trailChild->getComponent<oska::ParticleEmitterComponent>()) trail->not_spawning = grounded;
    }

    // Comes after the restoring above, so the jump wins if both apply in one step. With the bits
    // off the body no longer collides with platforms, but a feet ray has its own mask and still
    // finds them, which is why the restoring relies on the ray.
    if (jumped) {
        animator.requestState(AnimState::Jump);
        body->collide_against &= ~kPlatformFamily;  // rise through one-way platforms
    }

    if (!animator.advance(*animation)) return;
    Animator::State& state = animator.currentState();
    // The mask is given the same three values below, so both sprites change animation together.
    animation->play(state.animation, state.repeat, state.restart);
    if (oska::Entity* maskChild = mask()) {
        if (auto* maskAnimation = maskChild->getComponent<oska::AnimationComponent>())
            maskAnimation->play(state.animation, state.repeat, state.restart);
    }
    if (oska::AudioComponent* audio = self->getComponent<oska::AudioComponent>()) {
        for (const char* effect : kOwnedEffects) audio->setEffectOwner(effect, self);
        // An air jump has already played its sound in onUpdate; comparing jumpsLeft with num_jumps
        // keeps the two from sounding together.
        if (animator.current() == static_cast<std::int32_t>(AnimState::Jump) && jumpsLeft == num_jumps)
            audio->playEffect("jump");
        else if (animator.current() == static_cast<std::int32_t>(AnimState::Land))
            audio->playEffect("land");
    }
}

// Runs for both players, each looking the other up by name. Each damps its own body and draws a
// strip of half the distance in its own colour.
void PlayerMovement::updateTether() {
    oska::Entity* self = owner();
    oska::RigidBodyComponent* body = bodyOf(self);
    if (!body) return;
    oska::Entity* partner = self->area().findEntityKept(is_zivi ? kPlayerTwoName : kPlayerOneName);
    if (!partner) {
        reportMissing("game::PlayerMovement::updateTether", "has no partner in its area");
        return;
    }
    oska::RigidBodyComponent* partnerBody = bodyOf(partner);
    if (!partnerBody) return;

    const glm::vec2 d = partnerBody->position - body->position;
    const float length = glm::length(d);
    // Written as a negated test so that a length that is not a number returns here too.
    if (!(length >= tetherStartDistance)) return;

    // Walking away from the partner beyond the limit is damped; walking towards
    // it, or standing, is not.
    if (length >= tetherDistance && std::fabs(body->velocity.x) > 1e-5f && sign(body->velocity.x) != sign(d.x)) {
        // The pull grows with the distance: at 24 the factor is 0.04, so a speed of 5 becomes 0.2,
        // and at 30 it is 0.8 * 0.04 = 0.032. Vertical speed is untouched.
        body->velocity.x *= tetherDistance / length * kTetherDamping;
        // A dash left running would set its full velocity again in the next step.
        if (moveState == Dashing) endDash();
    }

    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    oska::Graphics& g = engine->graphics();
    // Fades the line in between the two distances: 22 gives 0, 23 gives 0.5 and so an alpha of
    // 0.4, and from 24 on the alpha is 0.8.
    const float f = std::clamp((length - tetherStartDistance) / (tetherDistance - tetherStartDistance), 0.0f, 1.0f);
    const oska::Color a =
        is_zivi ? oska::Color(0.636f, 3.0f, 2.532f, 0.8f * f) : oska::Color(3.0f, 0.636f, 1.192f, 0.8f * f);
    const oska::Color b(a.r, a.g, a.b, 0.05f);
    // Leaves before pushIdentity, so popMatrix and end are reached only after their counterparts
    // succeeded.
    if (!g.beginColored(oska::Graphics::FILL, b)) return;
    const glm::vec2 mid = (body->position + partnerBody->position) * 0.5f;
    g.setHorizontalGradient(a, b);
    g.pushIdentity();
    // 0.03 is half of the strip's thickness of 0.06, so the turn is about its middle line and not
    // about an edge.
    g.transform(glm::vec3(-length / 2.0f, -0.03f, 0.0f));
    g.rotate(std::atan2(d.y, d.x));
    g.transform(glm::vec3(length / 2.0f, 0.03f, 0.0f));
    g.transform(glm::vec3(mid, 0.0f));
    g.transform(glm::vec3(-length / 2.0f, 0.0f, 0.0f));
    g.drawRect(oska::Rect2f{0.0f, 0.0f, length / 2.0f, 0.06f});
    g.popMatrix();
    g.end();
}

// ---- collisions and damage ------------------------------------------------------------------------

void PlayerMovement::onCollisionEnter(const oska::CollisionEvent& event) {
    // The landing effect needs a platform as the other collider and, below, the Land state, so
    // running into a platform's side makes none.
    if (!event.other || (event.other->collide_family & kPlatformFamily) == 0) return;
    if (is_zivi && (event.other->collide_family & kBarbedWireFamily)) return;
    if (animator.current() != static_cast<std::int32_t>(AnimState::Land)) return;
    oska::ParticleRendererSystem* particles = systemOf<oska::ParticleRendererSystem>();
    if (!particles) return;
    const oska::ContactData& contact = event.contact;
    oska::Entity* self = owner();
    // The first contact is read only when the count says there is one; otherwise the player's own
    // height serves.
    const float contactY = contact.contactCount > 0 ? contact.contacts[0].y : self->transform().localPosition().y;
    // Shifted against the normal by the penetration plus 0.15: a contact at y 8 with normal y 1
    // and penetration 0.05 gives 7.8, slightly higher up, as y grows downwards.
    const glm::vec3 position(self->transform().localPosition().x,
                             contactY - (contact.penetration + 0.15f) * contact.normal.y, 0.0f);
    oska::ParticleEmitterComponent& effect = particles->spawnEffect(kLandEffect, position, 0.7f, 0.0f, true);
    const glm::vec2 velocity = event.self ? event.self->velocity : glm::vec2(0.0f);
    // Passes on mostly the sideways motion: a landing at (5, 10) adds (3.5, 0.1), so the speed of
    // the fall hardly moves the particles.
    effect.inherited_velocity += glm::vec2(velocity.x * 0.7f, velocity.y * 0.01f);
}

// Adds the contact bit, which lasts until onFrameEnd clears the flags. If it is set when
// onFrameBegin runs, no feet rays are cast.
void PlayerMovement::onCollisionStay(const oska::CollisionEvent& event) {
    if (event.other && (event.other->collide_family & kPlatformFamily) && event.contact.normal.y > kGroundNormalY)
        groundFlags |= kGroundContact;
}

// Only a loss of health counts; healing or a change of 0 returns at once. Flinch is merely
// requested here, and updateAnimationState plays it at a frame's end if the animator takes it up.
void PlayerMovement::onHealthChanged(float, float delta, float) {
    if (!(delta < 0.0f)) return;
    if (oska::AudioComponent* audio = owner()->getComponent<oska::AudioComponent>()) audio->playEffect("ouch");
    if (oska::CameraMovementSystem* camera = systemOf<oska::CameraMovementSystem>()) camera->addShake(0.1f, 0.3f, 6);
    animator.requestState(AnimState::Flinch);
}

}  // namespace game
