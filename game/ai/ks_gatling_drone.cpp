/*
 * Switches a drone between three action lists, one active at a time. While patrolling, lookOut
 * waits for a player and starts the attack; during the attack aim keeps the eye and the bullets on
 * target and goes back to the patrol when nobody is left in range. onUpdate runs the active list
 * and moves to Death once the drone is dead, where explode, a wait and the removal follow each
 * other. The lists work on members of the drone, so timers, bullet data and callbacks are shared
 * between them and the methods here.
 */
#include "game/ai/ks_gatling_drone.h"

#include <cmath>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_collision_families.h"
#include "game/ks_math.h"

namespace game {

namespace {

constexpr const char* kDeathList = "Death";
constexpr const char* kSparksEffect = "assets/particle_fx/SparksVFX.pfx";
constexpr const char* kFireballEffect = "assets/particle_fx/drone_detonation/GatlingDroneFireball.pfx";
constexpr const char* kShrapnelEffect = "assets/particle_fx/drone_detonation/GatlingDroneShrapnel.pfx";

// The eye's light while it watches a player, and while it rests.
const oska::Color kEyeAlertColour{0.863f, 0.127f, 0.127f, 1.0f};
const oska::Color kEyeRestColour{0.25f, 1.0f, 0.8f, 1.0f};
constexpr float kEyeRestAngle = 1.5707964f;
// How far the eye moves off the drone's centre toward the player.
constexpr float kEyeReach = 0.2f;
// Velocity kept per update while shooting: the drone coasts to a halt.
constexpr float kCoastFactor = 0.94f;
constexpr float kChargeRingRadius = 1.1f;
constexpr float kPi = 3.14159265358979f;

// The first detail, nearest first, whose state is `state` (any state but 0
// when state is negative); null when there is none.
const detail::DetectPlayerResultDetail* firstWithState(const DetectPlayerResult& result, int state) {
    for (const detail::DetectPlayerResultDetail& d : result.details) {
        if (state < 0 ? d.state != 0 : d.state == state) return &d;
    }
    return nullptr;
}

glm::vec2 planarPosition(const oska::Entity& entity) {
    const glm::vec3& p = entity.transform().localPosition();
    return {p.x, p.y};
}

// Moves the eye to offset and sets its light, when it has one.
void placeEye(oska::Entity* eye, glm::vec2 offset, float angle, const oska::Color& colour) {
    if (!eye) return;
    const float z = eye->transform().localPosition().z;
    eye->transform().setPosition(glm::vec3(offset, z));
    if (oska::LightComponent* light = eye->getComponent<oska::LightComponent>()) {
        light->transform.setRotationRadf(angle);
        light->color = colour;
    }
}

}  // namespace

GatlingDrone::GatlingDrone(oska::Entity* owner) : oska::Behavior(owner), m_WayPointData(owner), m_Bullet(owner) {
    m_WayPointData.points = {{1.0f, 0.0f}, {-1.0f, 0.0f}};
    m_DetectionTimer.user = this;
    m_DetectionTimer.callback = &GatlingDrone::drawChargeRing;
    m_LookOutEvent.onUpdate = [this](oska::AIAction&, oska::AIActionList&, float) { lookOut(); };
    m_AimEvent.onUpdate = [this](oska::AIAction&, oska::AIActionList&, float) { aim(); };
    m_ExplosionEvent.onUpdate = [this](oska::AIAction& action, oska::AIActionList&, float) { explode(action); };
    oska::Entity* drone = owner;
    m_RemovalEvent.onUpdate = [drone](oska::AIAction&, oska::AIActionList&, float) { drone->deleteSelf(); };

    oska::AIActionList& movement = actions.addList(AIStateMovement);
    movement.add<PatrolWayPoints>(&m_WayPointData);
    movement.add<ActionEvent>(&m_LookOutEvent);

    // Order matters: aim comes before the two blocking timers so that it runs during the waits,
    // and the shot comes after both. The fire-rate timer restarts itself, so 0.08 s allows at most
    // 12.5 shots a second.
    oska::AIActionList& shoot = actions.addList(AIStateShootPattern);
    shoot.add<ActionEvent>(&m_AimEvent);
    shoot.add<PersistentTimer>(&m_DetectionTimer);
    shoot.add<Timer>(&m_FireRateTimer);
    shoot.add<ShootBasic>(&m_Bullet);

    // explode ends its own action, the timer then holds the list for 4 s by default, and only
    // after that is the entity deleted.
    oska::AIActionList& death = actions.addList(kDeathList);
    death.add<ActionEvent>(&m_ExplosionEvent);
    death.add<Timer>(&m_DeathTimer);
    death.add<ActionEvent>(&m_RemovalEvent);

    actions.setActiveList(AIStateMovement);

    setFlags(oska::FRAME_HOOKS);
    if (owner) {
        // Gravity is off so that the drone hovers; explode turns it on again for the fall.
        if (oska::RigidBodyComponent* body = owner->getComponent<oska::RigidBodyComponent>())
            body->setUseGravity(false);
        setupDroneSounds(*owner);
    }
}

GatlingDrone::~GatlingDrone() = default;

void GatlingDrone::onUpdate(float dt) {
    if (dt == 0.0f) return;
    oska::Entity* drone = owner();
    if (m_FirstAlert) applyFirstAlert(*drone, m_AlertRange, m_AttackRange, m_FirstAlert);
    actions.update(dt);
    // Tested after the actions, so death overrides a switch that lookOut or aim made in the same
    // update. Neither of them runs once Death is active, so nothing leads back to the other lists.
    if (isDroneDead(*drone)) actions.setActiveList(kDeathList);
}

void GatlingDrone::lookOut() {
    oska::Entity* drone = owner();
    const DetectPlayerResult result =
        detectClosestPlayer(drone->area(), planarPosition(*drone), m_AlertRange, m_AttackRange);
    // Only state 1, the alert range, starts an attack, while aim carries on for any state but 0.
    // With the default ranges of 7 and 9, a player at distance 8 does not start a fight but keeps
    // a running one going.
    const detail::DetectPlayerResultDetail* alerted = firstWithState(result, 1);
    if (!alerted) return;
    keepDetectedPlayer(actions, alerted->player.get());
    actions.setActiveList(AIStateShootPattern);
}

void GatlingDrone::aim() {
    oska::Entity* drone = owner();
    // Each update keeps 94 percent of the speed, so after 10 updates about 54 percent is left.
    if (oska::RigidBodyComponent* body = drone->getComponent<oska::RigidBodyComponent>())
        body->velocity *= kCoastFactor;

    const DetectPlayerResult result =
        detectClosestPlayer(drone->area(), planarPosition(*drone), m_AlertRange, m_AttackRange);
    const detail::DetectPlayerResultDetail& nearest = result.details[0];
    if (nearest.state != 0) {
        const glm::vec2 d = safeNormalize(nearest.offset);
        placeEye(m_eye.get(*drone), d * kEyeReach, std::atan2(d.y, d.x), kEyeAlertColour);
        m_Bullet.setDirection(nearest.offset);
    }
    // Anyone in range keeps the attack going; only without such a player does the eye return to
    // its centre and the patrol resume.
    if (const detail::DetectPlayerResultDetail* seen = firstWithState(result, -1)) {
        keepDetectedPlayer(actions, seen->player.get());
        return;
    }
    placeEye(m_eye.get(*drone), glm::vec2(0.0f), kEyeRestAngle, kEyeRestColour);
    actions.setActiveList(AIStateMovement);
}

void GatlingDrone::explode(oska::AIAction& action) {
    oska::Entity* drone = owner();
    oska::Engine* engine = oska::getEngine();
    oska::ParticleRendererSystem* particles = engine ? engine->findSystem<oska::ParticleRendererSystem>() : nullptr;

    // Every child, the eye included, falls away as debris.
    while (!drone->children().empty()) {
        // Taken from the back until the list is empty, because orphan() shortens the very list
        // being walked.
        oska::Entity* child = drone->children().back();
        if (oska::RigidBodyComponent* body = child->addComponent<oska::RigidBodyComponent>()) {
            body->collide_against = PLATFORM_FAMILY;
            body->setUseGravity(true);
            body->velocity = glm::vec2(0.5f, 0.5f);
        }
        child->orphan();
        if (child->parent() == drone) break;  // could not be detached: leave the rest
        // Debris lives as long as the death timer, so it goes at about the same time as the drone.
        // A child that already has a TimedDestruction keeps its own.
        if (!child->get<TimedDestruction>()) child->add<TimedDestruction>(m_DeathTimer.time);
    }

    // Sparks, sound and tumbling need a rigid body; the fireball, shrapnel and camera shake below
    // do not.
    if (oska::RigidBodyComponent* body = drone->getComponent<oska::RigidBodyComponent>()) {
        if (particles) particles->spawnEffect(kSparksEffect, glm::vec3(body->position, 0.0f), 0.6f, 0.0f, true);
        if (oska::AudioComponent* audio = drone->getComponent<oska::AudioComponent>()) audio->playEffect("explosion");
        body->velocity = glm::vec2(-0.6f, 0.5f);
        body->setUseGravity(true);
        body->flags |= oska::RigidBodyComponent::ROTATES;
        body->angularVelocity = 0.6f;
    }

    drone->removeComponent<oska::LightComponent>();

    const glm::vec3 at = drone->transform().localPosition();
    if (particles) {
        particles->spawnEffect(kFireballEffect, at, 0.5f, 0.0f, true);
        particles->spawnEffect(kShrapnelEffect, at, 0.5f, 0.0f, true);
    }
    if (engine) {
        if (auto* camera = engine->findSystem<oska::CameraMovementSystem>()) camera->addShake(1.0f, 0.1f, 6);
    }
    // Without this the explosion would run again in each update until the removal.
    action.finish();
}

bool GatlingDrone::drawChargeRing(void* user, float, TimerData* data) {
    auto* self = static_cast<GatlingDrone*>(user);
    oska::Engine* engine = oska::getEngine();
    if (!self || !engine) return false;
    // Drives both opacity and arc: at 0.5 the ring is half transparent and the last drawArc
    // argument is pi.
    const float progress = data->progress();
    oska::Graphics& g = engine->graphics();
    if (!g.beginColored(oska::Graphics::OUTLINE, oska::Color{1.0f, 0.0f, 0.0f, progress})) return false;
    g.pushTransform(self->owner()->transform(), false);
    g.drawArc(oska::Graphics::Circle{0.0f, 0.0f, kChargeRingRadius}, -kPi, progress * 2.0f * kPi);
    g.popMatrix();
    g.end();
    return true;
}

void GatlingDrone::onDebugDraw() {
    m_WayPointData.drawEditor();
    drawDetectionRanges(*owner(), m_AlertRange, m_AttackRange);
    m_Bullet.drawSpawnPoint();
}

// Data without ranges gives 3 and 6 through fields(), not the 7 and 9 of a new drone. The bullet
// settings are stored under the key m_MovementWayPoints.
void GatlingDrone::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void GatlingDrone::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
