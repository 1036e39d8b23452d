/*
 * Runs a drone that switches between two action lists, a patrol and a chase that drops bombs. Each
 * update with time in it steps the active list, whose actions read the data members and call back
 * into checkForPlayer, chase and dropBomb. The patrol list jumps to the chase list once its
 * predicate stops blocking, and chase itself makes the way back. The lists hold pointers to
 * members and callbacks bound to this object, so it must stay at one address while they run.
 */
#include "game/ai/ks_bomber_drone.h"

#include <functional>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/ks_bullet_spawning.h"

namespace game {

namespace {

// Light colours: chasing, and back on patrol.
constexpr oska::Color kChaseLightColor{0.863f, 0.127f, 0.127f, 1.0f};
constexpr oska::Color kPatrolLightColor{0.25f, 1.0f, 0.8f, 1.0f};

glm::vec2 localPosition2(const oska::Entity& entity) {
    const glm::vec3& p = entity.transform().localPosition();
    return {p.x, p.y};
}

void setLightColor(oska::Entity& entity, const oska::Color& colour) {
    if (oska::LightComponent* light = entity.getComponent<oska::LightComponent>()) light->color = colour;
}

}  // namespace

BomberDrone::BomberDrone(oska::Entity* owner)
    : oska::Behavior(owner),
      m_MovementWayPoints(owner),
      m_FollowWayPoints(owner),
      m_ChaseList(AIStateShootPattern),
      m_BulletData(owner) {
    // The follow patrol drives to a single point, the one above the player.
    m_FollowWayPoints.rel_points.resize(1);
    // Gives the follow patrol its one absolute point, which chase then overwrites directly.
    m_FollowWayPoints.commit();

    using namespace std::placeholders;
    m_CheckForPlayer = std::bind(&BomberDrone::checkForPlayer, this, _1, _2, _3);
    m_ChaseEvent.onUpdate = [this](oska::AIAction&, oska::AIActionList& list, float) { chase(list); };
    m_BombEvent.onUpdate = std::bind(&BomberDrone::dropBomb, this, _1, _2, _3);

    oska::AIActionList& movement = actions.addList(AIStateMovement);
    movement.add<PatrolWayPoints>(&m_MovementWayPoints);
    movement.add<BlockIf>(&m_CheckForPlayer);
    movement.add<JumpToList>(&m_ChaseList);

    // The order matters: the chase event stands before the blocking timer, so the hover point
    // keeps following the player between bombs, while the bomb event behind the timer waits for
    // it.
    oska::AIActionList& attack = actions.addList(AIStateShootPattern);
    attack.add<PatrolWayPoints>(&m_FollowWayPoints);
    attack.add<ActionEvent>(&m_ChaseEvent);
    attack.add<Timer>(&m_BombTimer);
    attack.add<ActionEvent>(&m_BombEvent);

    setFlags(oska::FRAME_HOOKS);
    setupSounds();
}

void BomberDrone::setupSounds() { setupDroneSounds(*owner()); }

bool BomberDrone::checkForPlayer(oska::AIAction&, oska::AIActionList&, float) const {
    const oska::Entity& self = *owner();
    const DetectPlayerResult result =
        detectClosestPlayer(self.area(), localPosition2(self), m_AlertRange, m_AttackRange);
    // Only state 1 starts a chase, whereas chase carries on for any state but 0. With ranges 3 and
    // 6, a player 5 away does not start a chase but does keep a running one going.
    return result.details[0].state != 1;
}

void BomberDrone::chase(oska::AIActionList& list) {
    oska::Entity& self = *owner();
    const DetectPlayerResult result =
        detectClosestPlayer(self.area(), localPosition2(self), m_AlertRange, m_AttackRange);
    const detail::DetectPlayerResultDetail& nearest = result.details[0];
    if (nearest.state != 0 && nearest.player.get()) {
        // A follow record loaded without points gets the one it needs.
        if (m_FollowWayPoints.points.empty()) m_FollowWayPoints.points.resize(1);
        const glm::vec2 player = localPosition2(*nearest.player.get());
        // Writes the absolute point, so no commit is needed. Since +y is down, subtracting moves
        // up: a player at (4, 10) with a distance of 5 gives (4, 5).
        m_FollowWayPoints.points[0] = {player.x, player.y - m_DistanceAbovePlayer};
        setLightColor(self, kChaseLightColor);
        return;
    }
    // Patrol again around the place where the chase ended.
    m_MovementWayPoints.commit();
    list.manager->setActiveList(AIStateMovement);
    setLightColor(self, kPatrolLightColor);
}

void BomberDrone::dropBomb(oska::AIAction&, oska::AIActionList&, float) const {
    oska::Entity& self = *owner();
    const oska::RigidBodyComponent* body = self.getComponent<oska::RigidBodyComponent>();
    // Without a body there is no position to drop from, so this returns before the sound plays.
    if (!body) return;
    if (oska::AudioComponent* audio = self.getComponent<oska::AudioComponent>()) audio->playEffect("laser");
    spawnBullet(self.area(), m_BulletData.bullet_prefab.prefab_path, body->position + m_BulletData.spawn_offset,
                glm::vec2(0.0f, 1.0f), m_BulletData.life_time, m_BulletData.speed, &self);
}

void BomberDrone::onUpdate(float dt) {
    oska::Entity& self = *owner();
    applyFirstAlert(self, m_AlertRange, m_AttackRange, m_FirstAlert);
    // The first-alert step above still runs when dt is zero, but the actions and the death check
    // do not.
    if (dt == 0.0f) return;
    actions.update(dt);
    // Tested after the actions, so a drone already out of health still takes this update's step
    // before it explodes.
    if (isDroneDead(self)) explodeDrone(self, "BomberDroneFireball.pfx", "BomberDroneShrapnel.pfx");
}

void BomberDrone::onDebugDraw() {
    m_MovementWayPoints.drawEditor();
    m_FollowWayPoints.drawEditor();
    drawDetectionRanges(*owner(), m_AlertRange, m_AttackRange);
}

void BomberDrone::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void BomberDrone::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
