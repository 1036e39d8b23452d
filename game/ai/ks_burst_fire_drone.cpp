/*
 * Runs a patrol and a sight-gated burst of shots side by side in one action list, on separate
 * lanes. checkForPlayer decides whether lane 2 is open and leaves the chosen player with the
 * list's manager, where shoot picks it up. After each run shoot puts a new timer in front of
 * itself, and that wait sets the rhythm of the burst. onUpdate drives the list and then handles
 * death.
 */
#include "game/ai/ks_burst_fire_drone.h"

#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_light_component.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_math.h"

namespace game {

namespace {

// The lane the BlockIf, the waits and the shooting event share.
constexpr std::uint8_t kShootLane = 2;

// Colour of the eye's light while it has a target.
constexpr oska::Color kTargetLightColor{0.863f, 0.127f, 0.127f, 1.0f};
// Colour of the line-of-sight circle in the debug overlay.
constexpr oska::Color kBlockDistColor{0.0f, 0.6f, 0.1f, 0.5f};

// Links the action into the list right before `before`.
void linkBefore(oska::AIActionList& list, oska::AIAction& before, oska::AIAction* action) {
    // insertAfter needs a predecessor, so an action going in front of the first one is linked by
    // hand and becomes the head.
    if (before.prev) {
        list.insertAfter(before.prev, action);
        return;
    }
    action->prev = nullptr;
    action->next = &before;
    before.prev = action;
    list.head = action;
}

glm::vec2 localPosition2(const oska::Entity& entity) {
    const glm::vec3& p = entity.transform().localPosition();
    return {p.x, p.y};
}

}  // namespace

BurstFireDrone::BurstFireDrone(oska::Entity* owner) : oska::Behavior(owner), m_WayPoints(owner), m_BulletData(owner) {
    using namespace std::placeholders;
    // The list is given pointers to these members and the callbacks hold this, so the drone must
    // stay at one address while its actions can run.
    m_CheckForPlayer = std::bind(&BurstFireDrone::checkForPlayer, this, _1, _2, _3);
    m_ShootEvent.onUpdate = std::bind(&BurstFireDrone::shoot, this, _1, _2, _3);

    oska::AIActionList& movement = actions.addList(AIStateMovement);
    movement.add<PatrolWayPoints>(&m_WayPoints)->lanes = 1;
    // Must come ahead of the shooting event, so that lane 2 is closed before the event's turn when
    // nobody is in sight.
    movement.add<BlockIf>(&m_CheckForPlayer)->lanes = kShootLane;
    movement.add<ActionEvent>(&m_ShootEvent)->lanes = kShootLane;

    setFlags(oska::FRAME_HOOKS);
    setupSounds();
}

void BurstFireDrone::setupSounds() { setupDroneSounds(*owner()); }

bool BurstFireDrone::checkForPlayer(oska::AIAction&, oska::AIActionList& list, float) {
    oska::Entity& self = *owner();
    oska::Area& area = self.area();
    const glm::vec2 p = localPosition2(self);
    const DetectPlayerResult result = detectClosestPlayer(area, p, m_AlertRange, m_AttackRange);

    // The sight test always looks toward the nearest player, whichever
    // detail it is deciding for.
    const glm::vec2 d = safeNormalize(result.details[0].offset);
    const detail::DetectPlayerResultDetail* target = nullptr;
    for (const detail::DetectPlayerResultDetail& candidate : result.details) {
        if (candidate.state == 0) continue;
        // A zero d means the nearest player stands on the drone, which leaves no direction to
        // test. d is the same for every candidate, so the first one in range decides: if its test
        // fails, the later ones fail too.
        if (d == glm::vec2(0.0f) || isLineOfSightClear(area, p, d, blockDist)) {
            target = &candidate;
            break;
        }
    }
    // Leaving here keeps the eye where it last looked, with its light still red.
    if (!target) return true;

    if (oska::Entity* eye = m_eye.get(self)) {
        glm::vec3 eyePosition = eye->transform().localPosition();
        eyePosition.x = eyeDist * d.x;
        eyePosition.y = eyeDist * d.y;
        eye->transform().setPosition(eyePosition);
        if (oska::LightComponent* light = eye->getComponent<oska::LightComponent>()) {
            light->transform.setRotationRadf(std::atan2(d.y, d.x));
            light->color = kTargetLightColor;
        }
    }

    keepDetectedPlayer(*list.manager, target->player.get());
    return false;
}

void BurstFireDrone::shoot(oska::AIAction& event, oska::AIActionList& list, float) {
    TimerData* wait = &m_BurstTimer;
    // With the default 3 shots, 1 s and 3 s, shots go out at about 0, 1 and 2 s. The run at 3 s
    // only resets the counter and waits, so the next burst starts at about 6 s.
    if (m_NumBulletsInBurstCounter < m_NumBulletsInBurst) {
        oska::Entity* player = detectedPlayer(*list.manager, owner()->area());
        if (player) {
            oska::Entity& self = *owner();
            const glm::vec2 p = localPosition2(self);
            m_BulletData.setDirection(localPosition2(*player) - p);
            if (oska::AudioComponent* audio = self.getComponent<oska::AudioComponent>()) audio->playEffect("laser");
            spawnBullet(self.area(), m_BulletData.bullet_prefab.prefab_path, p + m_BulletData.spawn_offset,
                        m_BulletData.direction, m_BulletData.life_time, m_BulletData.speed, &self);
        }
        // Counted even if the player could not be found, so a missed shot still uses up its place
        // in the burst.
        ++m_NumBulletsInBurstCounter;
        wait = &m_FireRateTimer;
    } else {
        m_NumBulletsInBurstCounter = 0;
    }
    // The previous wait has finished and let go of its record before this
    // event could run again, so the record is free.
    Timer* timer = new Timer(wait);
    timer->lanes = kShootLane;
    linkBefore(list, event, timer);
}

void BurstFireDrone::onUpdate(float dt) {
    oska::Entity& self = *owner();
    applyFirstAlert(self, m_AlertRange, m_AttackRange, m_FirstAlert);
    if (dt == 0.0f) return;
    actions.update(dt);
    if (isDroneDead(self)) {
        if (m_IsPurple)
            explodeDrone(self, "BasicDroneFireball.pfx", "BasicDroneShrapnel.pfx");
        else
            explodeDrone(self, "BurstDroneFireball.pfx", "BurstDroneShrapnel.pfx");
    }
}

void BurstFireDrone::onDebugDraw() {
    m_BulletData.drawSpawnPoint();
    m_WayPoints.drawEditor();
    drawDetectionRanges(*owner(), m_AlertRange, m_AttackRange);
    drawEntityCircle(*owner(), blockDist, kBlockDistColor);
}

// Ranges absent from the data become 3 each through fields(), not the 2 and 3 a newly built drone
// starts with.
void BurstFireDrone::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void BurstFireDrone::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
