// Player Two's stun gun: the left trigger plays the "Stun" animation, whose
// frames spawn a kick trail and then one growing stun bullet.

#include <algorithm>
#include <cmath>
#include <glm/vec3.hpp>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_player_values.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_assets_tables.h"

namespace game {

namespace {

constexpr const char* kStunPrefab = "assets/prefabs/Players/Player_Stun_Bullet.prefab.json";
constexpr const char* kKickTrail = "assets/particle_fx/Ridizev_Stun_Kick_Trail.pfx";
constexpr const char* kStunSound = "ridizevstun";
constexpr const char* kNoAmmoSound = "noammo";
constexpr const char* kStunAnimation = "Stun";

constexpr int kAxisAimX = 2;
constexpr int kAxisAimY = 3;
constexpr int kAxisTrigger = 4;
// A reading must be above this to count as a pull, so exactly -0.25 still counts as released.
constexpr float kTriggerPulled = -0.25f;
constexpr std::uint32_t kKickTrailFrame = 1;
constexpr std::uint32_t kShotFrame = 3;

}  // namespace

PlayerShootStun::PlayerShootStun(oska::Entity* owner, float velocityIn, float lifeTimeIn, float cooldownIn)
    : oska::Behavior(owner), cooldown(cooldownIn), velocity(velocityIn), lifeTime(lifeTimeIn) {
    setFlags(oska::FRAME_HOOKS | oska::NO_THROTTLE);
    // With no owner only the flags and the numbers are set; the sounds below need an entity to
    // carry them.
    if (!owner) return;
    oska::AudioComponent* audio = owner->addComponent<oska::AudioComponent>();
    if (!audio) return;
    auto map = [&](const char* effect, const char* sound) { mapEffectSound(*audio, effect, sound); };
    map(kStunSound, "ridizevstun");
    map(kNoAmmoSound, "noammostungun");
    audio->setEffectVariation(kStunSound, 10);
    audio->setEffectVariation(kNoAmmoSound, 1);
    audio->setEffectVolume(kStunSound, 50, 0);
    audio->setEffectOwner(kStunSound, owner);
    audio->setEffectOwner(kNoAmmoSound, owner);
}

PlayerShootStun::~PlayerShootStun() = default;

void PlayerShootStun::onUpdate(float dt) {
    // Taken from the state the last update left, so it trails by one update: the update that
    // starts a shot still says false, the one that ends it still says true.
    stunGunFiring = state == 1;
    PlayerMovement* movement = owner()->get<PlayerMovement>();
    if (!movement) return;
    timer -= dt;
    stunShots = std::min(stunShots, maxShots);
    oska::RigidBodyComponent* body = owner()->getComponent<oska::RigidBodyComponent>();
    const bool facingRight = movement->isFacingRight();

    // State 0 waits for a pull and state 1 plays the shot. Aim is read only while waiting, so
    // fire() uses the aim held when the animation was granted.
    if (state == 0) {
        const float ax = oska::Input::axisValue(movement->controller, kAxisAimX);
        const float ay = oska::Input::axisValue(movement->controller, kAxisAimY);
        // The zero case keeps -0.0 out of aim.y: atan2(-0.0, -1) is -pi, where atan2(0.0, -1) is
        // +pi.
        aim.y = ay == 0.0f ? 0.0f : -ay;
        // A stick with no sideways part takes the facing side, so aim.x is not zero here. Facing
        // right with ax = 0 and ay = -1 gives aim (1, 1), a 45 degree shot.
        aim.x = ax != 0.0f ? ax : (facingRight ? 1.0f : -1.0f);

        if (!(oska::Input::axisValue(movement->controller, kAxisTrigger) > kTriggerPulled)) {
            // Letting go of the trigger rearms the empty sound, which otherwise plays once per
            // pull and not on every update.
            noAmmoPlayed = false;
            return;
        }
        if (!body) return;
        if (stunShots <= 0) {
            if (!noAmmoPlayed) {
                if (oska::AudioComponent* audio = owner()->getComponent<oska::AudioComponent>())
                    audio->playEffect(kNoAmmoSound);
                noAmmoPlayed = true;
            }
            return;
        }
        // The shot starts only if the animator grants the state. On a refusal no ammo is spent,
        // and a trigger still held asks again on the next update.
        if (movement->animator.requestState(AnimState::Special)) {
            timer = cooldown;
            state = 1;
        }
        return;
    }

    if (!body) return;
    oska::AnimationComponent* animation = owner()->getComponent<oska::AnimationComponent>();
    if (animation && animation->current_animation == kStunAnimation) {
        // A frame can last several updates, so the flag keeps the trail to one per shot; shotFired
        // does the same for the bullet.
        if (animation->currentFrame == kKickTrailFrame && !kickTrailSpawned) {
            kickTrailSpawned = true;
            spawnKickTrail(*body, facingRight);
        }
        if (animation->currentFrame == kShotFrame && !shotFired) fire(dt, *body, facingRight);
    }
    // The timer ends the shot, not the animation, so the cooldown must outlast the shot frame or
    // no bullet comes. With cooldown 0.5 and dt 0.25 it reads 0.25, 0, -0.25 and ends on the third
    // update.
    if (timer < 0.0f) {
        state = 0;
        kickTrailSpawned = false;
        shotFired = false;
    }
}

void PlayerShootStun::spawnKickTrail(oska::RigidBodyComponent& body, bool facingRight) {
    oska::Engine* engine = oska::getEngine();
    oska::ParticleRendererSystem* particles = engine ? engine->getSystem<oska::ParticleRendererSystem>() : nullptr;
    if (!particles) return;
    const glm::vec2 v(body.velocity.x, 0.25f * body.velocity.y);
    const glm::vec3 world = owner()->transform().worldPosition();
    // Each facing has its own offset, not a mirrored one. A player at (10, 2) facing right gets
    // the trail at (9.608, 2.057).
    const glm::vec2 offset = facingRight ? glm::vec2(-0.392f, 0.057f) : glm::vec2(0.418f, 0.094f);
    oska::ParticleEmitterComponent& trail =
        particles->spawnEffect(kKickTrail, glm::vec3(glm::vec2(world) + offset, world.z), 0.1249f, 0.0f, true);
    // The trail keeps moving with the player's speed at the kick: its new
    // particles are born where the effect has got to.
    if (oska::ParticleEffectInstance* instance = particles->effectOf(trail)) {
        // The callback runs after this method has returned, so it must hold v by value.
        instance->onStep = [instance, v](oska::ParticleEmitterComponent&, float step) {
            instance->position += glm::vec3(v.x * step, v.y * step, 0.0f);
        };
    }
    if (!facingRight) trail.spiral_invert_x = true;
    trail.inherited_velocity += v;
}

void PlayerShootStun::fire(float dt, oska::RigidBodyComponent& body, bool facingRight) {
    // Read before the line below stops the player sideways; the muzzle position still needs the
    // old speed.
    const float vx = body.velocity.x;
    const float vy = 0.25f * body.velocity.y;
    body.velocity.x = 0.0f;
    // Spent and marked before the spawn, so a bullet that fails to appear still costs a shot and
    // is not tried again on this frame.
    stunShots -= 1;
    shotFired = true;
    if (oska::AudioComponent* audio = owner()->getComponent<oska::AudioComponent>()) audio->playEffect(kStunSound);
    const float s = facingRight ? 1.0f : -1.0f;
    // The spawn point is moved ahead by one update of motion. Body at (10, 2), velocity (4, 2), dt
    // 0.016, facing right: x = 10 + 0.938 + 0.064 = 11.002, y = 2 + 0.008 - 0.1 = 1.908.
    const glm::vec2 position(body.position.x + s * 0.938f + vx * dt, body.position.y + vy * dt - 0.1f);
    oska::Entity* bullet = spawnBullet(owner()->area(), kStunPrefab, position, aim, lifeTime, velocity, owner());
    if (!bullet) return;
    if (oska::RigidBodyComponent* bulletBody = bullet->getComponent<oska::RigidBodyComponent>())
        bulletBody->setOrientation(std::atan2(aim.y, aim.x));
    bullet->add<BulletStunMovement>(growthSpeed, growthAmount);
}

void PlayerShootStun::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void PlayerShootStun::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// Hands out the counter itself, so a caller can write to it; the next onUpdate caps the value at
// maxShots.
std::int32_t& PlayerShootStun::sharedShots(PlayerShootStun&) { return stunShots; }

}  // namespace game
