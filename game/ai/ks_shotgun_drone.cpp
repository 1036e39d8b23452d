/*
 * Drives a drone through a single action list in which the patrol and the attack run on separate
 * lanes. Each unpaused update steps the list: checkForPlayer decides whether lane 2 may go on and
 * leaves the player it found with the list manager, and shoot picks that player up from there.
 * Shoot ends by putting a timer between the two, so the check keeps its place at the front of the
 * lane. Death is tested after the actions, and the explosion is started from there.
 */
#include "game/ai/ks_shotgun_drone.h"

#include <cmath>
#include <functional>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_light_component.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_math.h"

namespace game {

namespace {

// Pi / 180: the default 40 degrees become about 0.698 radians.
constexpr float kDegreesToRadians = 0.017453292f;
// How far the eye slides toward the player it aims at.
constexpr float kEyeDistance = 0.2f;

}  // namespace

ShotgunDrone::ShotgunDrone(oska::Entity* owner) : oska::Behavior(owner), m_WayPoints(owner), m_Bullet(owner) {
    using namespace std::placeholders;
    m_CheckForPlayer = std::bind(&ShotgunDrone::checkForPlayer, this, _1, _2, _3);
    m_ShootEvent.onUpdate = std::bind(&ShotgunDrone::shoot, this, _1, _2, _3);

    // The order on lane 2 matters: the check must come before the volley to hold it back and to
    // store its target. The patrol has lane 1 to itself, so a blocked lane 2 does not stop the
    // drone moving.
    oska::AIActionList& movement = actions.addList(AIStateMovement);
    movement.add<PatrolWayPoints>(&m_WayPoints)->lanes = 1;
    movement.add<BlockIf>(&m_CheckForPlayer)->lanes = 2;
    movement.add<ActionEvent>(&m_ShootEvent)->lanes = 2;

    setFlags(oska::FRAME_HOOKS);
    setupSounds();
}

ShotgunDrone::~ShotgunDrone() = default;

void ShotgunDrone::setupSounds() {
    if (owner()) setupDroneSounds(*owner());
}

void ShotgunDrone::onUpdate(float dt) {
    oska::Entity& self = *owner();
    // Already exploded: the area frees the entity at the start of a later step.
    if (self.isDeleted()) return;
    // Comes before the pause test, so it also runs in updates with a zero dt.
    applyFirstAlert(self, m_AlertRange, m_AttackRange, m_FirstAlert);
    if (dt == 0.0f) return;
    actions.update(dt);
    if (isDroneDead(self)) explodeDrone(self, "ShotgunDroneFireball.pfx", "ShotgunDroneShrapnel.pfx");
}

bool ShotgunDrone::checkForPlayer(oska::AIAction&, oska::AIActionList& list, float) const {
    oska::Entity& self = *owner();
    const DetectPlayerResult result =
        detectClosestPlayer(self.area(), glm::vec2(self.transform().localPosition()), m_AlertRange, m_AttackRange);
    const detail::DetectPlayerResultDetail* target = nullptr;
    // State 0 means nothing was detected; the first entry with another state becomes the target.
    for (const detail::DetectPlayerResultDetail& d : result.details) {
        if (d.state != 0) {
            target = &d;
            break;
        }
    }
    if (!target) return true;

    // The eye is optional: without it the drone still detects and fires.
    if (oska::Entity* eye = m_eye.get(self)) {
        const glm::vec2 d = safeNormalize(result.details[0].offset);
        // For an offset of (3, 4) the unit direction is (0.6, 0.8), which puts the eye at (0.12,
        // 0.16) and turns its light to about 0.927 radians. The eye keeps its own z and so its
        // depth.
        eye->transform().setPosition(glm::vec3(d * kEyeDistance, eye->transform().localPosition().z));
        if (oska::LightComponent* light = eye->getComponent<oska::LightComponent>()) {
            light->transform.setRotationRadf(std::atan2(d.y, d.x));
            light->color = oska::Color(0.863f, 0.127f, 0.127f, 1.0f);
        }
    }

    if (list.manager) keepDetectedPlayer(*list.manager, target->player.get());
    return false;
}

void ShotgunDrone::shoot(oska::AIAction& event, oska::AIActionList& list, float) {
    oska::Entity& self = *owner();
    const float spread = m_DegreesFromPlayer * kDegreesToRadians;
    // Null when no stored player can be found; the volley is then skipped, but the timer below is
    // still linked.
    oska::Entity* player = list.manager ? detectedPlayer(*list.manager, owner()->area()) : nullptr;

    if (player) {
        const glm::vec2 local(self.transform().localPosition());
        m_Bullet.setDirection(glm::vec2(player->transform().localPosition()) - local);
        if (oska::AudioComponent* audio = self.getComponent<oska::AudioComponent>()) audio->playEffect("laser");

        oska::Area& area = self.area();
        const std::string& prefab = m_Bullet.bullet_prefab.prefab_path;
        spawnBullet(area, prefab, local + m_Bullet.spawn_offset, m_Bullet.direction, m_Bullet.life_time, m_Bullet.speed,
                    &self);

        // The side bullets start from the world position: for a drone that is
        // a child of a moving entity they leave from where it is seen.
        const glm::vec2 world = glm::vec2(self.transform().worldPosition()) + m_Bullet.spawn_offset;
        // The side directions are the aim turned by plus and minus the spread, which keeps its
        // length. With an aim of (1, 0) and 40 degrees they are about (0.766, 0.643) and (0.766,
        // -0.643).
        const float s = std::sin(spread);
        const float c = std::cos(spread);
        const float x = m_Bullet.direction.x;
        const float y = m_Bullet.direction.y;
        spawnBullet(area, prefab, world, glm::vec2(x * c - y * s, x * s + y * c), m_Bullet.life_time, m_Bullet.speed,
                    &self);
        spawnBullet(area, prefab, world, glm::vec2(x * c + y * s, y * c - x * s), m_Bullet.life_time, m_Bullet.speed,
                    &self);
    }

    // The next volley waits for the shot timer, which blocks lane 2 until it
    // runs out and then leaves the list.
    if (!event.prev) {
        OSKA_ERROR("The shot timer needs an action to follow.");
        return;
    }
    Timer* timer = new Timer(&m_ShotTimer);
    timer->lanes = 2;
    list.insertAfter(event.prev, timer);
}

void ShotgunDrone::onDebugDraw() {
    m_Bullet.drawSpawnPoint();
    m_WayPoints.drawEditor();
    drawDetectionRanges(*owner(), m_AlertRange, m_AttackRange);
}

void ShotgunDrone::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void ShotgunDrone::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
