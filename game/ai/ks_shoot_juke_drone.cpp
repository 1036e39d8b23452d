#include "game/ai/ks_shoot_juke_drone.h"

#include <cmath>
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/ks_bullet_spawner.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_math.h"

namespace game {

namespace {

// How far the eye slides toward the target, as a share of the unit offset.
constexpr float kEyeDistance = 0.2f;
// The eye light's colour while a target is in sight.
constexpr oska::Color kAlertLightColour{0.863f, 0.127f, 0.127f, 1.0f};
// A juke bullet spins while it flies (radians per second).
constexpr float kBulletSpin = 2.0f;
// The split bullets fly this much faster than the juke bullet.
constexpr float kSplitSpeedFactor = 2.0f;
constexpr std::uint8_t kPatrolLane = 1;
constexpr std::uint8_t kShootLane = 2;

glm::vec2 localXY(const oska::Entity& entity) {
    const glm::vec3& p = entity.transform().localPosition();
    return {p.x, p.y};
}

}  // namespace

ShootJukeDrone::ShootJukeDrone(oska::Entity* owner) : oska::Behavior(owner), m_WayPoints(owner), m_Bullet(owner) {
    using namespace std::placeholders;
    oska::AIActionList& movement = actions.addList(AIStateMovement);
    movement.add<PatrolWayPoints>(&m_WayPoints)->lanes = kPatrolLane;
    movement.add<BlockIf>(&m_CheckForPlayer)->lanes = kShootLane;
    movement.add<ActionEvent>(&m_ShootEvent)->lanes = kShootLane;

    m_CheckForPlayer = std::bind(&ShootJukeDrone::checkForPlayer, this, _1, _2, _3);
    m_ShootEvent.onUpdate = std::bind(&ShootJukeDrone::shoot, this, _1, _2, _3);

    setFlags(oska::FRAME_HOOKS);
    setupSounds();
}

ShootJukeDrone::~ShootJukeDrone() = default;

void ShootJukeDrone::setupSounds() { setupDroneSounds(*owner()); }

bool ShootJukeDrone::checkForPlayer(oska::AIAction&, oska::AIActionList& list, float) const {
    oska::Entity& self = *owner();
    const glm::vec2 p = localXY(self);
    const DetectPlayerResult result = detectClosestPlayer(self.area(), p, m_AlertRange, m_AttackRange);
    const glm::vec2 d = safeNormalize(result.details[0].offset);

    // The sight test always looks toward the nearest player. A player right
    // on the drone has nothing in between.
    oska::Entity* target = nullptr;
    for (const detail::DetectPlayerResultDetail& detail : result.details) {
        if (detail.state == 0 || !detail.player.get()) continue;
        const bool clear = (d.x == 0.0f && d.y == 0.0f) || isLineOfSightClear(self.area(), p, d, m_LineOfSightDistance);
        if (clear) {
            target = detail.player.get();
            break;
        }
    }
    if (!target) return true;

    if (oska::Entity* eye = m_eye.get(self)) {
        const float z = eye->transform().localPosition().z;
        eye->transform().setPosition(glm::vec3(kEyeDistance * d.x, kEyeDistance * d.y, z));
        if (oska::LightComponent* light = eye->getComponent<oska::LightComponent>()) {
            light->transform.setRotationRadf(std::atan2(d.y, d.x));
            light->color = kAlertLightColour;
        }
    }
    if (list.manager) keepDetectedPlayer(*list.manager, target);
    return false;
}

void ShootJukeDrone::shoot(oska::AIAction& event, oska::AIActionList& list, float) {
    oska::Entity& self = *owner();
    oska::Entity* player = list.manager ? detectedPlayer(*list.manager, owner()->area()) : nullptr;
    if (player) {
        const glm::vec2 p = localXY(self);
        m_Bullet.setDirection(localXY(*player) - p);
        if (oska::AudioComponent* audio = self.getComponent<oska::AudioComponent>()) audio->playEffect("laser");
        oska::Entity* b = spawnBullet(self.area(), m_Bullet.bullet_prefab.prefab_path, p + m_Bullet.spawn_offset,
                                      m_Bullet.direction, m_Bullet.life_time, m_Bullet.speed, &self);
        if (b) {
            // The bullet deals the drone's attack; a drone without combat
            // fires bullets without one.
            if (const oska::CombatComponent* combat = self.getComponent<oska::CombatComponent>())
                b->addComponent<oska::CombatComponent>(combat->attack_amt, oska::CombatEntityType::NEUTRAL);
            if (BulletSpawner* spawner =
                    b->add<BulletSpawner>(m_Degrees, m_DistanceFromPlayer, m_Bullet.direction, m_Bullet.life_time,
                                          m_Bullet.speed * kSplitSpeedFactor, m_NumberOfSplits, m_SplitDelay))
                spawner->setTarget(&self);
            if (oska::RigidBodyComponent* body = b->getComponent<oska::RigidBodyComponent>())
                body->setAngularVelocity(kBulletSpin);
        }
    }

    // Wait the shot time before the next run. The previous timer has always
    // finished by now (the shot runs only once it let lane 2 through).
    if (m_ShotTimer.action || !event.prev) return;
    Timer* timer = new Timer(&m_ShotTimer);
    timer->lanes = kShootLane;
    list.insertAfter(event.prev, timer);
}

void ShootJukeDrone::onUpdate(float dt) {
    oska::Entity& self = *owner();
    applyFirstAlert(self, m_AlertRange, m_AttackRange, m_FirstAlert);
    if (dt == 0.0f) return;
    actions.update(dt);
    if (isDroneDead(self)) explodeDrone(self, "BasicDroneFireball.pfx", "BasicDroneShrapnel.pfx");
}

void ShootJukeDrone::onDebugDraw() {
    m_Bullet.drawSpawnPoint();
    m_WayPoints.drawEditor();
    drawDetectionRanges(*owner(), m_AlertRange, m_AttackRange);
}

void ShootJukeDrone::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void ShootJukeDrone::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
