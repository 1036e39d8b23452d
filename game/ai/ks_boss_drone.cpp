#include "game/ai/ks_boss_drone.h"

#include <cmath>
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/behaviors/ks_beam.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_math.h"

namespace game {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kDegreesToRadians = 0.017453292f;
// The eye's colour while it looks at a player.
const oska::Color kEyeColour{0.863f, 0.127f, 0.127f, 1.0f};

// The six points each route set-up writes at the start of the route.
constexpr int kRoutePoints = 6;
const glm::vec2 kPhaseOneRoute[kRoutePoints] = {{-8.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 0.0f},
                                                {0.0f, 0.0f},  {0.0f, 0.0f}, {0.0f, 0.0f}};
const glm::vec2 kPhaseTwoRoute[kRoutePoints] = {{0.0f, 0.0f},    {-20.0f, 0.0f}, {-12.0f, -5.0f},
                                                {-11.0f, -9.0f}, {-4.5f, -9.5f}, {-4.0f, -5.5f}};

// Writes the route over the first relative points of the patrol, growing a
// shorter list to fit (points beyond the route are kept), then commits it so
// the route is based where the owner is now.
void writeRoute(PatrolWayPointsData& wayPoints, const glm::vec2 (&route)[kRoutePoints]) {
    if (wayPoints.rel_points.size() < kRoutePoints) wayPoints.rel_points.resize(kRoutePoints, glm::vec2(0.0f));
    for (int i = 0; i < kRoutePoints; ++i) wayPoints.rel_points[i] = route[i];
    wayPoints.commit();
}

// Links action right before `before` in the list.
void insertBefore(oska::AIActionList& list, oska::AIAction* before, oska::AIAction* action) {
    if (before->prev) {
        list.insertAfter(before->prev, action);
        return;
    }
    action->prev = nullptr;
    action->next = before;
    before->prev = action;
    list.head = action;
}

}  // namespace

BossDrone::BossDrone(oska::Entity* owner) : oska::Behavior(owner), m_wayPoints(owner), m_bullet(owner) {
    using namespace std::placeholders;
    m_checkForPlayer = std::bind(&BossDrone::checkForPlayer, this, _1, _2, _3);
    m_shootEvent.onUpdate = std::bind(&BossDrone::shoot, this, _1, _2, _3);

    oska::AIActionList& movement = actions.addList(AIStateMovement);
    movement.add<PatrolWayPoints>(&m_wayPoints)->lanes = 1;
    movement.add<BlockIf>(&m_checkForPlayer)->lanes = 2;
    movement.add<ActionEvent>(&m_shootEvent)->lanes = 2;

    setFlags(oska::FRAME_HOOKS);
    setupSounds();
}

void BossDrone::setupSounds() { setupDroneSounds(*owner()); }

// ---- detection and shooting ------------------------------------------------------------------

bool BossDrone::checkForPlayer(oska::AIAction&, oska::AIActionList& list, float) const {
    oska::Entity* self = owner();
    const glm::vec2 position(self->transform().localPosition());
    const DetectPlayerResult result = detectClosestPlayer(self->area(), position, m_AlertRange, m_AttackRange);
    if (result.details[0].state == 0 && result.details[1].state == 0) return true;

    const detail::DetectPlayerResultDetail& nearer = result.details[0];
    if (oska::Entity* eye = m_eye.get(*self)) {
        const glm::vec2 u = safeNormalize(nearer.offset);
        const float z = eye->transform().localPosition().z;
        eye->transform().setPosition(glm::vec3(u * m_EyeDist, z));
        if (oska::LightComponent* light = eye->getComponent<oska::LightComponent>()) {
            light->transform.setRotationRadf(std::atan2(u.y, u.x));
            light->color = kEyeColour;
        }
    }

    if (list.manager) keepDetectedPlayer(*list.manager, nearer.player.get());
    return false;
}

void BossDrone::shoot(oska::AIAction& action, oska::AIActionList& list, float) {
    oska::Entity* self = owner();
    if (oska::AudioComponent* audio = self->getComponent<oska::AudioComponent>()) audio->playEffect("laser");

    const float theta = m_Degrees * kDegreesToRadians;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    const glm::vec2 directions[6] = {{1.0f, 0.0f}, {c, s}, {c, -s}, {-1.0f, 0.0f}, {-c, -s}, {-c, s}};
    const glm::vec2 origin = glm::vec2(self->transform().worldPosition()) + m_bullet.spawn_offset;
    // A bullet that cannot be made (no prefab) is simply missing from the
    // spread; the spreads keep their pace. A missing file is reported by the
    // asset manager, an empty name here.
    if (m_bullet.bullet_prefab.prefab_path.empty())
        reportOnce("The boss has no bullet prefab; its spreads fire nothing.");
    for (const glm::vec2& direction : directions)
        spawnBullet(self->area(), m_bullet.bullet_prefab.prefab_path, origin, direction, m_bullet.life_time,
                    m_bullet.speed, self);

    // The timer holds lane 2, and so the next spread, for its time; it only
    // counts while the predicate in front of it lets lane 2 run.
    insertBefore(list, &action, new Timer(&m_shotTimer));
    action.prev->lanes = 2;
}

// ---- update ----------------------------------------------------------------------------------

void BossDrone::onUpdate(float dt) {
    oska::Entity* self = owner();
    applyFirstAlert(*self, m_AlertRange, m_AttackRange, m_FirstAlert);
    applyPhases();
    if (dt == 0.0f) return;

    actions.update(dt);

    if (isDroneDead(*self)) {
        spawnDebris();
        explodeDrone(*self, "BasicDroneFireball.pfx", "BasicDroneShrapnel.pfx");
    }
}

void BossDrone::applyPhases() {
    oska::CombatComponent* combat = owner()->getComponent<oska::CombatComponent>();
    if (!combat) return;
    const float m = combat->max_health;
    const float h = combat->health;

    if (h < m - m * kPhaseTwoShare) {
        m_wayPoints.max_force = kRouteForce;
        m_wayPoints.max_speed = kRouteSpeed;
        m_wayPoints.arrive_radius = kPhaseTwoArriveRadius;
        if (m_phaseTwoPending) {
            setupPhaseTwoRoute();
            m_phaseTwoPending = false;
        }
        fireBeams();
    } else if (m_phaseOnePending) {
        m_wayPoints.max_speed = kRouteSpeed;
        m_wayPoints.max_force = kRouteForce;
        setupPhaseOneRoute();
        m_phaseOnePending = false;
    }

    if (h < m - m * kPhaseThreeShare) {
        if (oska::RigidBodyComponent* body = owner()->getComponent<oska::RigidBodyComponent>())
            body->setAngularVelocity(kSpinSpeed);
    }
}

void BossDrone::setupPhaseOneRoute() { writeRoute(m_wayPoints, kPhaseOneRoute); }

void BossDrone::setupPhaseTwoRoute() { writeRoute(m_wayPoints, kPhaseTwoRoute); }

// Every child named "bm1" or "bm2" that has a beam weapon fires it sideways
// (to the boss's right and left) and lights up.
void BossDrone::fireBeams() {
    oska::Entity* self = owner();
    const float rotation = self->transform().worldRotation().z;
    bool fired1 = false;
    bool fired2 = false;
    for (oska::Entity* child : self->children()) {
        const bool isOne = child->name() == kBossBeamNames[0];
        if (!isOne && child->name() != kBossBeamNames[1]) continue;
        BeamWeapon* beam = child->get<BeamWeapon>();
        if (!beam) continue;
        beam->fireAtAngle(isOne ? rotation - kHalfPi : rotation + kHalfPi, kBeamPulse);
        if (oska::LightComponent* light = child->getComponent<oska::LightComponent>()) light->light_on = true;
        (isOne ? fired1 : fired2) = true;
    }
    if (!fired1) reportOnce("The boss has no child \"bm1\" with a beam weapon; it fights without it.");
    if (!fired2) reportOnce("The boss has no child \"bm2\" with a beam weapon; it fights without it.");
}

void BossDrone::spawnDebris() {
    oska::Entity* debris = instantiatePresentPrefab(owner()->area(), kDebrisPrefab);
    if (!debris) {
        reportOnce("The boss's debris prefab could not be made; it dies without debris.");
        return;
    }
    debris->transform().setPosition(owner()->transform().worldPosition());

    // From the last child: orphaning takes each piece out of the list.
    const std::vector<oska::Entity*> pieces = debris->children();
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        oska::Entity* piece = *it;
        if (!piece->get<TimedDestruction>()) piece->add<TimedDestruction>(kDebrisLifetime);
        piece->orphan();
    }
    debris->deleteSelf();
}

void BossDrone::reportOnce(const char* message) {
    oska::sayEntityMistake("game::BossDrone::reportOnce", __LINE__, oska::LOG_ERROR, *owner(), "Boss Drone", message,
                           message);
}

// ---- debug draw and data -----------------------------------------------------------------------

void BossDrone::onDebugDraw() {
    m_bullet.drawSpawnPoint();
    m_wayPoints.drawEditor();
    drawDetectionRanges(*owner(), m_AlertRange, m_AttackRange);
}

void BossDrone::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void BossDrone::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
