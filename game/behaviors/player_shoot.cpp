// Player Two's gun: aiming with the right stick, bullets or the beam with the
// right trigger, the aiming line and the camera lean.

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_beam.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_math.h"
#include "game/ks_assets_tables.h"
#include "game/ks_looked_up_names.h"

namespace game {

namespace {

constexpr const char* kBulletPrefab = "assets/prefabs/Players/Player_Basic_Bullet_Red_Impact.prefab.json";
constexpr const char* kMuzzleFlash = "assets/particle_fx/Muzzle_FlashVFX_YellowRed.pfx";
constexpr const char* kShellCasing = "assets/particle_fx/Shell_Casing_Rand_PhysVFX_Yellow.pfx";
constexpr const char* kShotSound = "ridizevsmg";

constexpr int kAxisAimX = 2;
constexpr int kAxisAimY = 3;
constexpr int kAxisTrigger = 5;
constexpr float kTriggerPulled = -0.25f;
constexpr float kTiny = 1e-5f;
constexpr float kPi = 3.14159265358979f;
// Aim angles are measured from straight up, positive to the right, so this is 135 degrees: 45
// below the horizontal on either side.
constexpr float kDownLimit = 2.3561945f;    // 3 pi / 4
constexpr float kUpSector = 0.392699f;      // pi / 8
constexpr float kDiagonalSector = 1.1781f;  // 3 pi / 8

// Four groups of three, one entry per sector: still left, still right, moving left, moving right.
// Negative y is up.
constexpr glm::vec2 kMuzzle[12] = {
    {-0.895f, -0.397f}, {-0.660f, -0.848f}, {-0.083f, -1.028f}, {0.846f, -0.392f}, {0.643f, -0.811f}, {0.042f, -1.032f},
    {-0.898f, -0.337f}, {-0.677f, -0.795f}, {-0.108f, -0.567f}, {0.832f, -0.296f}, {0.607f, -0.845f}, {0.061f, -0.929f},
};
constexpr glm::vec2 kLight[12] = {
    {-0.207f, 0.056f}, {-0.115f, -0.176f}, {0.203f, -0.310f}, {0.731f, 0.056f}, {0.634f, -0.176f}, {0.322f, -0.310f},
    {-0.188f, 0.083f}, {-0.061f, -0.175f}, {0.249f, -0.268f}, {0.720f, 0.083f}, {0.590f, -0.188f}, {0.273f, -0.268f},
};
// Shell angle and flash angle by sector.
constexpr float kShellAngle[3] = {kPi / 2.0f, kPi / 4.0f, 0.0f};
constexpr float kFlashAngle[3] = {-1.59872f, -2.29076f, -3.11021f};

constexpr const char* kShootingAnimations[] = {"GunRun",    "StandshotUp", "GunRunUp",
                                               "StandShot", "GunRun45",    "StandShot45"};

bool playsShootingAnimation(const oska::AnimationComponent& animation) {
    for (const char* name : kShootingAnimations)
        if (animation.current_animation == name) return true;
    return false;
}

const glm::vec2 kBase{Shoot::kBaseX, Shoot::kBaseY};

}  // namespace

Shoot::Shoot(oska::Entity* owner, float velocityIn, float lifeTimeIn, float cooldownIn)
    : oska::Behavior(owner), cooldown(cooldownIn), velocity(velocityIn), lifeTime(lifeTimeIn) {
    setFlags(oska::FRAME_HOOKS | oska::KEY_DOWN | oska::NO_THROTTLE);
    if (!owner) return;
    oska::AudioComponent* audio = owner->addComponent<oska::AudioComponent>();
    if (!audio) return;
    mapEffectSound(*audio, kShotSound, kShotSound);
    audio->setEffectVariation(kShotSound, 10);
    audio->setEffectOwner(kShotSound, owner);
    audio->setEffectVolume(kShotSound, 50, 0);
}

Shoot::~Shoot() = default;

// The sign is dropped, so left and right share sectors: 0.3 is Up, 0.8 Diagonal, 1.5 Horizontal.
// Aims below the horizontal are Horizontal too.
Shoot::Sector Shoot::sectorOf(float angle) {
    const float a = std::fabs(angle);
    if (a <= kUpSector) return Up;
    if (a <= kDiagonalSector) return Diagonal;
    return Horizontal;
}

AnimState Shoot::shotStateOf(Sector sector, bool walking) {
    switch (sector) {
        case Up:
            return walking ? AnimState::GunRunUp : AnimState::StandshotUp;
        case Diagonal:
            return walking ? AnimState::GunRun45 : AnimState::StandShot45;
        default:
            return walking ? AnimState::GunRun : AnimState::Attack;
    }
}

glm::vec2 Shoot::muzzleOffset(std::int32_t index) { return kMuzzle[std::clamp(index, 0, 11)]; }

glm::vec2 Shoot::lightOffset(std::int32_t index) { return kLight[std::clamp(index, 0, 11)]; }

// Turns the stick into aim, angle and sector, then drives the beam or the bullets. The results
// stay in members that fire() and onFrameEnd() read later. An early return before aimedThisStep is
// set leaves the aiming line undrawn for this step.
void Shoot::onUpdate(float dt) {
    aimedThisStep = false;
    PlayerMovement* movement = owner()->get<PlayerMovement>();
    if (!movement) return;
    fireTimer -= dt;
    const bool walking = movement->moveState == PlayerMovement::Walking;

    const bool facingRight = movement->isFacingRight();
    float sx = oska::Input::axisValue(movement->controller, kAxisAimX);
    const float sy = oska::Input::axisValue(movement->controller, kAxisAimY);
    // A centred stick gets a tiny push towards the facing side, so stickMagnitude does not become
    // 0, by which onFrameEnd() would divide.
    if (sx == 0.0f) sx = facingRight ? kTiny : -kTiny;
    stickMagnitude = std::sqrt(sx * sx + sy * sy);

    float angle;
    bool aimRight;
    // Strictly greater: the push alone sums to exactly kTiny and so still counts as idle.
    if (std::fabs(sx) + std::fabs(sy) > kTiny) {
        stickIdle = false;
        // With x as the first argument, 0 is up and pi / 2 is right.
        angle = std::atan2(sx, sy);
        // Steep downward aims are held at 45 degrees below the horizontal, keeping their length. A
        // stick at (0.3, -0.9) has angle 2.82 and magnitude 0.95, so aim becomes (0.67, 0.67) and
        // angle 2.356.
        if (angle > kDownLimit || angle < -kDownLimit) {
            const float m = stickMagnitude;
            aim = glm::vec2(angle < 0.0f ? -0.7071068f * m : 0.7071068f * m, 0.7071068f * m);
            angle = angle < 0.0f ? -kDownLimit : kDownLimit;
        } else {
            // Stick up is positive but world up is negative, hence the sign.
            aim = glm::vec2(sx, -sy);
        }
        aimRight = sx > 0.0f;
    } else {
        stickIdle = true;
        aim = glm::vec2(facingRight ? 1.0f : -1.0f, 0.0f);
        angle = facingRight ? kPi / 2.0f : -kPi / 2.0f;
        aimRight = facingRight;
    }

    oska::RigidBodyComponent* body = owner()->getComponent<oska::RigidBodyComponent>();
    if (!body) return;
    // moving comes from the velocity and picks the offsets, while walking comes from moveState and
    // picks the animation. When the check below returns, aim has already changed, so the camera
    // lean still follows the stick.
    const bool moving = std::fabs(body->velocity.x) > kTiny;
    // No shooting backwards while running.
    if (moving && (body->velocity.x > 0.0f) != aimRight) return;

    const Sector s = sectorOf(angle);
    sector = s;
    shotState = static_cast<std::int32_t>(shotStateOf(s, walking));
    if (aimRight != facingRight) movement->setFacingRight(aimRight);
    aimedThisStep = true;
    // Matches the table layout: a player moving right starts at 3 * (1 + 2) = 9, one standing and
    // aiming left at 0; the sector is added.
    offsetIndex = 3 * ((aimRight ? 1 : 0) + 2 * (moving ? 1 : 0)) + s;

    const bool pulled = oska::Input::axisValue(movement->controller, kAxisTrigger) > kTriggerPulled;
    oska::AnimationComponent* animation = owner()->getComponent<oska::AnimationComponent>();
    oska::AudioComponent* audio = owner()->getComponent<oska::AudioComponent>();

    // The beam does not use fireTimer or fireState: it fires at every update in which the trigger
    // is held and a shooting animation runs.
    if (beamMode) {
        if (!pulled || !animation || !audio) return;
        movement->animator.requestState(shotState);
        if (!playsShootingAnimation(*animation)) return;
        BeamWeapon* beam = owner()->get<BeamWeapon>();
        if (!beam) {
            oska::log(oska::LOG_WARNING, "game::Shoot::onUpdate", __LINE__,
                      "Entity %s lacks BeamWeapon behavior expected by player_shoot_behavior", owner()->name().c_str());
            return;
        }
        const glm::vec2 muzzle = muzzleOffset(offsetIndex);
        glm::vec2 d = aim;
        // Bends the aim by a fifth of the muzzle's offset from the base point; an idle stick
        // shoots straight ahead instead.
        if (stickMagnitude > kTiny) d += (muzzle - kBase) * 0.2f;
        beam->setOffset(glm::vec3(muzzle.x, muzzle.y, beam->offset().z));
        beam->fire(d, 0.05f);
        return;
    }

    // fireState 1 is the wait between shots. Reaching its end only returns to 0; the shot comes at
    // a later update. With cooldown 0.05 and dt 0.02 the timer reads 0.03, 0.01, -0.01, so the
    // fourth update after a shot can fire.
    if (fireState == 1) {
        if (pulled) movement->animator.requestState(shotState);
        if (fireTimer < 0.0f) fireState = 0;
        return;
    }
    if (!pulled) return;
    fireTimer = cooldown;
    if (!animation || !audio) return;
    movement->animator.requestState(shotState);
    // The first pull may only request the pose: if no shooting animation runs yet, no bullet is
    // made, but the cooldown still starts.
    if (playsShootingAnimation(*animation)) fire(dt, *body);
    fireState = 1;
}

// Makes one shot, with its sound, muzzle flash, shell and light, from the aim, sector and
// offsetIndex that onUpdate() has just set, so it must run after them.
void Shoot::fire(float dt, oska::RigidBodyComponent& body) {
    const glm::vec2 muzzle = muzzleOffset(offsetIndex);
    const glm::vec2 p = body.position + muzzle;
    glm::vec2 d = aim;
    if (stickMagnitude > kTiny) d += (muzzle - kBase) * 0.2f;
    // The direction is normalised, so the stick's tilt does not change the speed; part of the
    // player's motion is added. With velocity 20, an idle stick facing right and a body velocity
    // of (4, 0), v is (23, 0).
    const glm::vec2 v = safeNormalize(d) * velocity + glm::vec2(0.75f * body.velocity.x, 0.25f * body.velocity.y);
    const bool aimRight = aim.x > 0.0f;

    if (oska::AudioComponent* audio = owner()->getComponent<oska::AudioComponent>()) audio->playEffect(kShotSound);

    oska::Entity* bullet =
        spawnPrefabBullet(owner()->area(), kBulletPrefab, p + dt * body.velocity, v, lifeTime, glm::length(v), owner());
    if (bullet) {
        // The angle is 0 for a shot to the right and -pi / 2 for one straight up.
        if (oska::SpriteComponent* sprite = bullet->getComponent<oska::SpriteComponent>())
            sprite->transform.setRotationRadf(std::atan2(v.x, -v.y) - kPi / 2.0f);
    }

    oska::Engine* engine = oska::getEngine();
    oska::ParticleRendererSystem* particles = engine ? engine->getSystem<oska::ParticleRendererSystem>() : nullptr;
    const glm::vec2 inherited(body.velocity.x, 0.5f * body.velocity.y);
    if (particles) {
        const float flash = kFlashAngle[sector];
        oska::ParticleEmitterComponent& flashEffect = particles->spawnEffect(
            kMuzzleFlash, glm::vec3(p, owner()->transform().localPosition().z), 0.099f, 0.0f, false);
        flashEffect.transform.setRotationRadf(aimRight ? flash : std::fabs(flash));
        flashEffect.inherited_velocity += inherited;

        const float shell = kShellAngle[sector];
        oska::ParticleEmitterComponent& shellEffect =
            particles->spawnEffect(kShellCasing, glm::vec3(p, -52.0f), 9.99f, 0.0f, true);
        shellEffect.transform.setRotationRadf(aimRight ? shell - 3.0f * kPi / 4.0f : 3.0f * kPi / 4.0f - shell);
        shellEffect.inherited_velocity += inherited;
    }

    // Setting the time to 0 restarts the light's interpolation at each shot, even if the last one
    // has not ended.
    if (oska::LightComponent* light = owner()->getComponent<oska::LightComponent>()) {
        light->transform.setPosition(glm::vec3(lightOffset(offsetIndex), 0.0f));
        light->interpPlaying = true;
        light->interpTime = 0.0f;
    }
}

// Draws the aiming line, then eases the camera target towards the aim. It uses what onUpdate()
// left in aim, stickMagnitude, stickIdle and aimedThisStep, so it has to run after it.
void Shoot::onFrameEnd() {
    PlayerMovement* movement = owner()->get<PlayerMovement>();
    if (!movement) return;
    glm::vec2 target = aim * 5.0f + kBase;

    if (aimedThisStep && oska::Input::isJoystickPresent(movement->controller)) {
        oska::RigidBodyComponent* body = owner()->getComponent<oska::RigidBodyComponent>();
        if (!body) return;
        oska::Engine* engine = oska::getEngine();
        if (engine) {
            // Opacity by stick tilt: 0 up to a magnitude of 0.25, 0.5 at 0.7 and 0.83 at 1.
            const float k = std::clamp((std::max(stickMagnitude - 0.05f, 0.0f) - 0.2f) * 1.111111f, 0.0f, 1.0f);
            oska::Graphics& g = engine->graphics();
            const oska::Color white{1.0f, 1.0f, 1.0f, 1.0f};
            if (g.beginColored(oska::Graphics::FILL, white)) {
                g.setVerticalGradient(oska::Color{0.0f, 0.0f, 0.0f, 0.0f}, oska::Color{1.0f, 1.0f, 1.0f, k});
                g.setLineStyle(oska::Graphics::LineStyle{0.06f, white, 0});
                const glm::vec2 from = body->position + kBase;
                // For a deflected stick aim / stickMagnitude has length 1, so the line stops 0.22
                // before the target, just inside the circle of radius 0.25.
                const glm::vec2 to = body->position + target - aim / stickMagnitude * 0.22f;
                g.drawGradientLine(glm::vec3(from, 0.0f), glm::vec3(to, 0.0f));
                g.end();
                const oska::Color faded{1.0f, 1.0f, 1.0f, k};
                if (g.beginColoredArc(2, faded)) {
                    g.setLineStyle(oska::Graphics::LineStyle{0.06f, faded, 1});
                    const glm::vec2 centre = body->position + target;
                    g.drawCircle(oska::Graphics::Circle{centre.x, centre.y, 0.25f});
                    g.end();
                }
            }
        }
    }

    if (stepIsPaused()) return;  // the lean eases only while the game runs
    oska::Entity* camTarget = owner()->findChild(kPlayerCamTargetName);
    if (!camTarget) {
        // Said once for the level, not at every step nor for every player.
        constexpr const char* kLacks = "lacks cam target child expected by player_shoot_behavior";
        oska::sayEntityMistake("game::Shoot::onFrameEnd", __LINE__, oska::LOG_WARNING, *owner(), "Player Shoot",
                               kLacks, "Entity " + oska::entityShown(*owner()) + " " + kLacks);
        return;
    }
    if (stickIdle) target *= 0.5f;
    const glm::vec3 current = camTarget->transform().localPosition();
    // Moves 3 percent of the way per call, not scaled by dt: towards a target x of 5 it goes 0,
    // 0.15, 0.2955. Vertically it settles at three quarters of the target.
    camTarget->transform().setPosition(
        glm::vec3(0.97f * current.x + 0.03f * target.x, 0.97f * current.y + 0.03f * 0.75f * target.y, 0.0f));
}

void Shoot::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void Shoot::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
