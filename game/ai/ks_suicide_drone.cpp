/*
 * Runs a drone as a small state machine whose states are action lists: patrol, chase, and two ways
 * to die. The look-out moves it from "Movement" to "Suicide", where the chase keeps moving the
 * follow patrol's target while one timer blinks and another counts down to the explosion. onUpdate
 * picks a death list when health or the countdown runs out, and onCollisionEnter does so on
 * contact with a player. Both death lists share the same detonation and removal events. The timer
 * records are members used by the lists and by onUpdate alike, so they must live as long as the
 * drone.
 */
#include "game/ai/ks_suicide_drone.h"

#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <limits>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/ks_collision_families.h"

namespace game {

namespace {

constexpr const char* kFireballEffect = "assets/particle_fx/drone_detonation/BombDroneFireball.pfx";
constexpr const char* kShrapnelEffect = "assets/particle_fx/drone_detonation/BombDroneShrapnel.pfx";
// Each blink shortens the period by this share of the detonation time's
// inverse (2.857 % per blink with a 10 s detonation time).
constexpr float kBlinkSpeedUp = 0.2857143f;
// The two reds of a blinking sprite.
constexpr float kBlinkRedLow = 0.5f;
// The toggle compares against the low value exactly, which works because that same constant is
// what it writes. A sprite with any other red goes to the low value at its first blink.
constexpr float kBlinkRedHigh = 1.0f;
constexpr unsigned kBeepPitchSweep = 50;
constexpr float kFlashAlpha = 2.0f;

glm::vec2 localXY(const oska::Entity& entity) {
    const glm::vec3& p = entity.transform().localPosition();
    return {p.x, p.y};
}

// Sets an absolute radius, so calling it twice with the same value changes nothing more. An entity
// without a collider is left alone.
void growCollider(oska::Entity& self, float radius) {
    if (oska::ColliderComponent* collider = self.getComponent<oska::ColliderComponent>()) collider->setRadius(radius);
}

}  // namespace

SuicideDrone::SuicideDrone(oska::Entity* owner)
    : oska::Behavior(owner), m_MovementWayPoints(owner), m_FollowWayPoints(owner) {
    // The timer callbacks are static functions, so the user pointer is how they get back to this
    // drone.
    m_FlashTimer.user = this;
    m_FlashTimer.callback = &SuicideDrone::onFlash;
    m_FrequencyTimer.user = this;
    m_FrequencyTimer.callback = &SuicideDrone::onBlink;

    oska::AIActionList& movement = actions.addList(AIStateMovement);
    movement.add<PatrolWayPoints>(&m_MovementWayPoints);
    // The range test comes after the patrol and before the look-out: it holds back the look-out
    // while the drone keeps moving.
    movement.add<BlockIf>(&m_RangeTest);
    movement.add<ActionEvent>(&m_LookOutEvent);

    oska::AIActionList& suicide = actions.addList(kSuicideList);
    suicide.add<PatrolWayPoints>(&m_FollowWayPoints);
    suicide.add<ActionEvent>(&m_ChaseEvent);
    // The blink timer has no BLOCK flag, so the detonation timer behind it keeps counting during
    // the blinks.
    suicide.add<Timer>(&m_FrequencyTimer);
    suicide.add<Timer>(&m_DetonationTimer);

    oska::AIActionList& byTimer = actions.addList(kDeathByTimerList);
    byTimer.add<ActionEvent>(&m_SettleEvent);
    byTimer.add<Timer>(&m_FlashTimer);
    byTimer.add<ActionEvent>(&m_DetonationEvent);
    byTimer.add<ActionEvent>(&m_RemovalEvent);

    oska::AIActionList& byCollision = actions.addList(kDeathByCollisionList);
    // Detonation must come before removal, because it reads the position and the collider of the
    // entity that removal deletes.
    byCollision.add<ActionEvent>(&m_DetonationEvent);
    byCollision.add<ActionEvent>(&m_RemovalEvent);

    using namespace std::placeholders;
    // The lists were given the addresses of these members, so the callbacks can be filled in after
    // the actions are added.
    m_RangeTest = std::bind(&SuicideDrone::isPlayerOutOfRange, this, _1, _2, _3);
    m_LookOutEvent.onUpdate = [this](oska::AIAction&, oska::AIActionList& list, float) { lookOut(list); };
    m_ChaseEvent.onUpdate = [this](oska::AIAction&, oska::AIActionList& list, float) { chase(list); };
    m_DetonationEvent.onUpdate = [this](oska::AIAction&, oska::AIActionList&, float) { detonate(); };
    oska::Entity* self = owner;
    m_RemovalEvent.onUpdate = [self](oska::AIAction&, oska::AIActionList&, float) {
        if (oska::AudioComponent* audio = self->getComponent<oska::AudioComponent>()) audio->playEffect("explosion");
        self->deleteSelf();
    };
    m_SettleEvent.onUpdate = [this](oska::AIAction&, oska::AIActionList&, float) {
        oska::Transform& transform = this->owner()->transform();
        transform.setPosition(transform.localPosition());
    };

    setFlags(oska::COLLISION_ENTER | oska::FRAME_HOOKS);
    setupSounds();
}

SuicideDrone::~SuicideDrone() = default;

// Needs an owner: the constructor calls this, and the owner is dereferenced without a test.
void SuicideDrone::setupSounds() { setupDroneSounds(*owner(), true); }

bool SuicideDrone::isPlayerOutOfRange(oska::AIAction&, oska::AIActionList&, float) const {
    const oska::Entity& self = *owner();
    const DetectPlayerResult result = detectClosestPlayer(self.area(), localXY(self), m_AttackRange, m_AttackRange);
    // The same range is passed twice, and only state 1 counts as in range.
    return result.details[0].state != 1;
}

void SuicideDrone::lookOut(oska::AIActionList& list) {
    oska::Entity& self = *owner();
    // Repeats the query of the range test, since a predicate can hand on only a yes or no and the
    // player itself is needed here.
    const DetectPlayerResult result = detectClosestPlayer(self.area(), localXY(self), m_AttackRange, m_AttackRange);
    for (const detail::DetectPlayerResultDetail& detail : result.details) {
        if (detail.state != 1 || !detail.player.get()) continue;
        if (list.manager) keepDetectedPlayer(*list.manager, detail.player.get());
        actions.setActiveList(kSuicideList);
        // Once started the chase never gives up while a player exists.
        m_AttackRange = std::numeric_limits<float>::max();
        return;
    }
}

void SuicideDrone::chase(oska::AIActionList&) {
    oska::Entity& self = *owner();
    const DetectPlayerResult result = detectClosestPlayer(self.area(), localXY(self), m_AttackRange, m_AttackRange);
    const detail::DetectPlayerResultDetail& nearest = result.details[0];
    // Any state but 0 will do here, unlike in the look-out. With no player left the drone goes
    // back to its patrol; m_AttackRange stays at its maximum, so the next player found starts the
    // chase again from any distance.
    if (nearest.state == 0 || !nearest.player.get()) {
        actions.setActiveList(AIStateMovement);
        return;
    }
    setFollowTarget(nearest.player.get());
}

// Called from every chase step, so the way point moves with the player instead of marking where
// the chase began. Only the first point is changed.
void SuicideDrone::setFollowTarget(oska::Entity* player) {
    if (!player || m_FollowWayPoints.points.empty()) return;
    m_FollowWayPoints.points[0] = localXY(*player);
}

// Does nothing and returns false until the blink period has run out; then it toggles the sprite,
// beeps, shortens the period and returns true.
bool SuicideDrone::onBlink(void* user, float, TimerData* data) {
    auto* drone = static_cast<SuicideDrone*>(user);
    if (!drone || !data || !data->action || !data->isDone()) return false;
    oska::Entity& self = *drone->owner();
    if (oska::SpriteComponent* sprite = self.getComponent<oska::SpriteComponent>()) {
        sprite->color.r = sprite->color.r == kBlinkRedLow ? kBlinkRedHigh : kBlinkRedLow;
        if (oska::AudioComponent* audio = self.getComponent<oska::AudioComponent>()) {
            audio->playEffect("beep");
            // Uses the period before it is shortened below, cut to a whole number: 0.5 s gives 2
            // and 0.3 s gives 3.
            audio->setEffectPitch("beep", static_cast<int>(1.0f / data->time), kBeepPitchSweep);
        }
    }
    // Each cut is proportional to the time the blink took, so the cuts add up to about 0.286 s
    // over a full countdown, whatever its length. With the defaults the period falls from 0.5 s to
    // about 0.21 s; after the first blink it is about 0.486 s.
    data->time -= data->time * (kBlinkSpeedUp / drone->m_DetonationTimer.time);
    return true;
}

// Acts only once the flash time has run out: it then raises the sprite's alpha to kFlashAlpha and
// returns true.
bool SuicideDrone::onFlash(void* user, float, TimerData* data) {
    auto* drone = static_cast<SuicideDrone*>(user);
    if (!drone || !data || !data->action || !data->isDone()) return false;
    if (oska::SpriteComponent* sprite = drone->owner()->getComponent<oska::SpriteComponent>())
        sprite->color.a = kFlashAlpha;
    return true;
}

void SuicideDrone::detonate() {
    oska::Entity& self = *owner();
    const glm::vec3 position = self.transform().localPosition();
    // Effects and camera shake are optional: without the engine or one of the systems they are
    // left out, and the collider still grows.
    if (oska::Engine* engine = oska::getEngine()) {
        if (auto* particles = engine->findSystem<oska::ParticleRendererSystem>()) {
            particles->spawnEffect(kFireballEffect, position, 0.5f, 0.0f, true);
            particles->spawnEffect(kShrapnelEffect, position, 0.5f, 0.0f, true);
        }
        if (auto* camera = engine->findSystem<oska::CameraMovementSystem>()) camera->addShake(1.0f, 0.1f, 6);
    }
    // No damage is dealt here; in this class that happens only in onCollisionEnter, for bodies the
    // collider touches.
    growCollider(self, m_AreaOfEffect);
}

void SuicideDrone::onUpdate(float dt) {
    // Stands before the pause test, so the death list is chosen even with a zero dt, but its
    // actions wait for the next running update.
    if (isDroneDead(*owner())) actions.setActiveList(kDeathByCollisionList);
    if (dt == 0.0f) return;
    actions.update(dt);
    // Tested in the update in which the time first runs out, before the timer
    // could finish and let go of its record.
    if (m_DetonationTimer.action && m_DetonationTimer.isDone()) actions.setActiveList(kDeathByTimerList);
}

void SuicideDrone::onCollisionEnter(const oska::CollisionEvent& event) {
    const oska::RigidBodyComponent* other = event.other;
    // The family is a bit mask: a body counts as a player when that bit is set, whatever other
    // bits it has. Other bodies do not set the drone off.
    if (!other || !(other->collide_family & PLAYER_FAMILY)) return;
    growCollider(*owner(), m_AreaOfEffect);
    if (oska::Entity* player = other->owner()) {
        // The damage goes to the player of this event alone; another player touching the drone is
        // hurt by an event of its own.
        if (oska::CombatComponent* combat = player->getComponent<oska::CombatComponent>())
            combat->takeDamage(kTouchDamage, 0.0f);
    }
    // Only selects the list; the effects and the removal follow when actions.update runs it.
    actions.setActiveList(kDeathByCollisionList);
}

void SuicideDrone::onDebugDraw() {
    m_MovementWayPoints.drawEditor();
    drawDetectionRanges(*owner(), m_AttackRange, m_AttackRange);
}

void SuicideDrone::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void SuicideDrone::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
