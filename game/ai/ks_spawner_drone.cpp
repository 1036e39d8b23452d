/*
 * Patrols until a ray along a fixed direction meets a player, then switches to a firing list. Two
 * lists share the work: the look-out stores its detection on the blackboard and activates
 * "ShootPattern", whose first action aims from that record and marks it used. When the aim finds
 * the record already used, it activates "Movement" again, and the next look-out needs a fresh ray
 * hit to resume the attack. The switches happen inside actions.update, and death is tested after
 * it.
 */
#include "game/ai/ks_spawner_drone.h"

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_reflection.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/ks_collision_families.h"
#include "game/ks_math.h"

namespace game {

namespace {

constexpr const char* kFireballFile = "BasicDroneFireball.pfx";
constexpr const char* kShrapnelFile = "BasicDroneShrapnel.pfx";

glm::vec2 planarPosition(const oska::Entity& entity) {
    const glm::vec3& p = entity.transform().localPosition();
    return {p.x, p.y};
}

}  // namespace

SpawnerDrone::SpawnerDrone(oska::Entity* owner) : oska::Behavior(owner), m_WayPointData(owner), m_Bullet(owner) {
    // Default patrol between two points, one unit to either side; stored way points replace them
    // when data is read.
    m_WayPointData.points = {{1.0f, 0.0f}, {-1.0f, 0.0f}};
    m_LookOutEvent.onUpdate = [this](oska::AIAction&, oska::AIActionList&, float) { lookOut(); };
    m_AimEvent.onUpdate = [this](oska::AIAction&, oska::AIActionList&, float) { aim(); };

    oska::AIActionList& movement = actions.addList(AIStateMovement);
    movement.add<PatrolWayPoints>(&m_WayPointData);
    movement.add<ActionEvent>(&m_LookOutEvent);

    oska::AIActionList& shoot = actions.addList(AIStateShootPattern);
    // The aim stands ahead of the shot, so the bullet's direction is set before ShootBasic gets
    // its turn. The timer between them blocks and restarts, which spaces the shots.
    shoot.add<ActionEvent>(&m_AimEvent);
    shoot.add<Timer>(&m_FireRateTimer);
    shoot.add<ShootBasic>(&m_Bullet);

    // Without a detection in store the firing list has nothing to aim at, so the drone starts on
    // patrol.
    actions.setActiveList(AIStateMovement);

    setFlags(oska::FRAME_HOOKS);
    if (owner) {
        if (oska::RigidBodyComponent* body = owner->getComponent<oska::RigidBodyComponent>())
            body->setUseGravity(false);
    }
}

SpawnerDrone::~SpawnerDrone() = default;

void SpawnerDrone::onUpdate(float dt) {
    oska::Entity* drone = owner();
    // Paused, or already exploded and waiting to be freed.
    if (dt == 0.0f || drone->isDeleted()) return;
    // The actions still run in the update in which the drone dies; the explosion follows them.
    actions.update(dt);
    if (isDroneDead(*drone)) explodeDrone(*drone, kFireballFile, kShrapnelFile);
}

void SpawnerDrone::lookOut() {
    // A zero direction has no ray to cast: the drone sees nothing.
    if (m_LookDirection == glm::vec2(0.0f)) return;
    oska::Entity* drone = owner();
    // Both ranges are the same, so there is no separate alert zone on the ray.
    const DetectPlayerResult result = detectByRaycast(drone->area(), planarPosition(*drone), m_LookDirection,
                                                      m_AttackRange, m_AttackRange, PLAYER_FAMILY, PLATFORM_FAMILY);
    // Only state 2 starts an attack; every other result leaves the patrol active.
    if (result.details[0].state != 2) return;
    actions.setData<detail::DetectPlayerResultDetail>(kDetectionKey, result.details[0]);
    actions.setActiveList(AIStateShootPattern);
}

void SpawnerDrone::aim() {
    // This points at the stored record itself, so clearing its state below is what the next call
    // sees. The first call after a detection aims, the second returns to the patrol.
    detail::DetectPlayerResultDetail* seen = actions.getData<detail::DetectPlayerResultDetail>(kDetectionKey);
    if (seen && seen->state != 0) {
        // The stored distance is the plain hit distance: the direction is the
        // unit ray direction (a player touching the drone gives the ray's).
        const float distance = seen->distanceSq;
        // An offset of (0, 4) at distance 4 gives (0, 1). The test for a positive distance avoids
        // dividing by zero.
        m_Bullet.setDirection(distance > 0.0f ? seen->offset / distance : safeNormalize(m_LookDirection));
        seen->state = 0;
        return;
    }
    actions.setActiveList(AIStateMovement);
}

void SpawnerDrone::onDebugDraw() {
    m_WayPointData.drawEditor();
    m_Bullet.drawSpawnPoint();
    const glm::vec2 from = planarPosition(*owner());
    // With a unit direction the line shows the reach of the look-out: (0, 1) and a range of 9 end
    // it 9 units above the drone.
    oska::DebugDraw::line(from, from + m_AttackRange * m_LookDirection, oska::Color{1.0f, 0.0f, 0.0f, 0.5f});
}

void SpawnerDrone::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void SpawnerDrone::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
