/*
 * Drives a drone that patrols, fires at a detected player and rests, and a bullet that is swapped
 * for a turned one near a player. checkForPlayer() leaves the player it found with the action
 * list's manager and shoot() reads it back, so the check stands before the shot in the movement
 * list. shoot() then switches to the rest list, whose return event leads back to movement. The
 * spawned bullet gets an AngledBullet, which later spawns the replacement and deletes its own
 * entity.
 */
#include "game/ai/ks_angled_drone.h"

#include <cmath>
#include <functional>
#include <limits>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/physics/oska_combat_component.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_looked_up_names.h"
#include "game/ks_math.h"

namespace game {

namespace {

constexpr const char* kRestList = "Timer";
constexpr float kDegreesToRadians = 0.017453292f;
// How far the eye slides toward the player it aims at.
constexpr float kEyeDistance = 0.2f;

// Squared distance from `from` to the named entity's world position;
// infinitely far when there is no such entity.
float distanceSqTo(oska::Area& area, const char* name, const glm::vec2& from) {
    const oska::Entity* player = area.findEntityKept(name);
    if (!player) return std::numeric_limits<float>::infinity();
    const glm::vec2 d = glm::vec2(player->transform().worldPosition()) - from;
    return d.x * d.x + d.y * d.y;
}

}  // namespace

// ---- AngledDrone ------------------------------------------------------------------------

AngledDrone::AngledDrone(oska::Entity* owner) : oska::Behavior(owner), m_WayPoints(owner), m_Bullet(owner) {
    using namespace std::placeholders;
    // The lists below are given the addresses of these members, and the callbacks capture this, so
    // the drone must stay at one address while its actions are in use.
    m_CheckForPlayer = std::bind(&AngledDrone::checkForPlayer, this, _1, _2, _3);
    m_ShootEvent.onUpdate = std::bind(&AngledDrone::shoot, this, _1, _2, _3);
    m_ReturnEvent.onUpdate = [this](oska::AIAction&, oska::AIActionList&, float) {
        actions.setActiveList(AIStateMovement);
    };

    oska::AIActionList& movement = actions.addList(AIStateMovement);
    movement.add<PatrolWayPoints>(&m_WayPoints)->lanes = 1;
    // checkForPlayer() returns true when nobody is found, which is the blocking answer. The check
    // and the shot share lane 2, apart from the patrol in lane 1.
    movement.add<BlockIf>(&m_CheckForPlayer)->lanes = 2;
    movement.add<ActionEvent>(&m_ShootEvent)->lanes = 2;

    oska::AIActionList& rest = actions.addList(kRestList);
    rest.add<Timer>(&m_RestTimer)->lanes = 1;
    rest.add<ActionEvent>(&m_ReturnEvent)->lanes = 1;

    setFlags(oska::FRAME_HOOKS);
    setupSounds();
}

AngledDrone::~AngledDrone() = default;

void AngledDrone::setupSounds() {
    if (owner()) setupDroneSounds(*owner());
}

void AngledDrone::onUpdate(float dt) {
    oska::Entity& self = *owner();
    // Already exploded: the area frees the entity at the start of a later step.
    if (self.isDeleted()) return;
    // Runs even in a frame with dt 0, which skips both the actions and the death check.
    applyFirstAlert(self, m_AlertRange, m_AttackRange, m_FirstAlert);
    if (dt == 0.0f) return;
    actions.update(dt);
    if (isDroneDead(self)) explodeDrone(self, "BasicDroneFireball.pfx", "BasicDroneShrapnel.pfx");
}

bool AngledDrone::checkForPlayer(oska::AIAction&, oska::AIActionList& list, float) const {
    oska::Entity& self = *owner();
    const DetectPlayerResult result =
        detectClosestPlayer(self.area(), glm::vec2(self.transform().localPosition()), m_AlertRange, m_AttackRange);
    if (result.details[0].state == 0 && result.details[1].state == 0) return true;
    const detail::DetectPlayerResultDetail& nearest = result.details[0];

    if (oska::Entity* eye = m_eye.get(self)) {
        // Only the direction to the player counts, not the distance. An offset of (3, 4) gives u =
        // (0.6, 0.8), so the eye moves to (0.12, 0.16) with its depth kept, and its light turns to
        // about 0.93 radians.
        const glm::vec2 u = safeNormalize(nearest.offset);
        eye->transform().setPosition(glm::vec3(u * kEyeDistance, eye->transform().localPosition().z));
        if (oska::LightComponent* light = eye->getComponent<oska::LightComponent>()) {
            light->transform.setRotationRadf(std::atan2(u.y, u.x));
            light->color = oska::Color(0.863f, 0.127f, 0.127f, 1.0f);
        }
    }

    if (list.manager) keepDetectedPlayer(*list.manager, nearest.player.get());
    return false;
}

// Without a target no bullet is spawned, but the rest list is activated all the same, so the next
// attempt also waits for the rest to end.
void AngledDrone::shoot(oska::AIAction&, oska::AIActionList& list, float) {
    oska::Entity& self = *owner();
    oska::Entity* target = list.manager ? detectedPlayer(*list.manager, owner()->area()) : nullptr;

    if (target) {
        const glm::vec2 position(self.transform().localPosition());
        // The plain difference of the two positions, not a unit vector. The AngledBullet receives
        // the same vector and rotates it later.
        const glm::vec2 direction = glm::vec2(target->transform().localPosition()) - position;
        m_Bullet.setDirection(direction);
        if (oska::AudioComponent* audio = self.getComponent<oska::AudioComponent>()) audio->playEffect("laser");
        oska::Entity* bullet =
            spawnBullet(self.area(), m_Bullet.bullet_prefab.prefab_path, position + m_Bullet.spawn_offset, direction,
                        m_Bullet.life_time, m_Bullet.speed, &self);
        if (bullet)
            bullet->add<AngledBullet>(m_Degrees, m_DistanceFromPlayer, direction, m_Bullet.life_time, m_Bullet.speed);
    }

    actions.setActiveList(kRestList);
}

void AngledDrone::onDebugDraw() {
    m_Bullet.drawSpawnPoint();
    m_WayPoints.drawEditor();
    drawDetectionRanges(*owner(), m_AlertRange, m_AttackRange);
}

void AngledDrone::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void AngledDrone::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- AngledBullet -----------------------------------------------------------------------

AngledBullet::AngledBullet(oska::Entity* owner, float degrees, float distanceFromPlayer, glm::vec2 direction,
                           float lifeTime, float speed)
    : oska::Behavior(owner),
      m_Bullet(owner),
      m_DistanceFromPlayer(distanceFromPlayer),
      m_Degrees(degrees),
      m_LifeTime(lifeTime),
      m_Speed(speed),
      m_Direction(direction) {
    setFlags(oska::FRAME_HOOKS);
}

AngledBullet::~AngledBullet() = default;

void AngledBullet::onUpdate(float) {
    oska::Entity& self = *owner();
    // Turned already: the replacement flies on, this bullet is on its way out.
    if (self.isDeleted()) return;
    const float a = m_Degrees * kDegreesToRadians;
    oska::Area& area = self.area();
    const glm::vec2 position(self.transform().worldPosition());
    const float d1 = distanceSqTo(area, kPlayerOneName, position);
    const float d2 = distanceSqTo(area, kPlayerTwoName, position);
    // Set again on each update that gets this far, before it is used, so an earlier value has no
    // effect.
    m_ReplacementPrefab = kReplacementPrefab;
    const float turnSq = m_DistanceFromPlayer * m_DistanceFromPlayer;
    // Squares are compared, which avoids a square root. With a turn distance of 3 the limit is 9:
    // a player offset by (2, 2) gives 8 and triggers the turn, while exactly 9 does not. A missing
    // player counts as infinitely far, so the other one decides alone.
    if (d1 >= turnSq && d2 >= turnSq) return;

    m_Bullet.bullet_prefab.prefab_path = m_ReplacementPrefab;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // Rotates by a, counterclockwise when y points up, and keeps the length. With 90 degrees, (1,
    // 0) becomes (0, 1) up to rounding.
    const glm::vec2 turned(m_Direction.x * c - m_Direction.y * s, m_Direction.y * c + m_Direction.x * s);
    oska::Entity* replacement =
        spawnBullet(area, m_ReplacementPrefab, position + m_Bullet.spawn_offset, turned, m_LifeTime, m_Speed, &self);
    // Without a replacement (its prefab is missing, which the asset manager
    // reports) the bullet flies on unturned.
    if (!replacement) return;
    // Replaces the spawn position passed above, so the new bullet continues from this one's
    // position without the spawn offset, at depth -60.
    replacement->transform().setPosition(glm::vec3(position, -60.0f));
    replacement->addComponent<oska::CombatComponent>();
    self.deleteSelf();
}

}  // namespace game
