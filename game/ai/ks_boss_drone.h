#pragma once
// The boss drone: the level's final enemy. It patrols a fixed route, turns its
// eye toward a player in range and fires a six-bullet spread once per three
// seconds of detection. Its health sets its phase: a short fast route at
// first; below 67 % a long route and its two side beams ("bm1", "bm2") firing
// on every update; below 34 % it also spins, so the beams sweep. It dies into
// debris pieces that fade out after two seconds.

#include <cstdint>
#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_shoot_actions.h"
#include "game/ai/utility/ks_timers.h"
#include "game/ks_behavior_fields.h"
#include "game/behaviors/ks_held_child.h"

namespace oska {
class Entity;
}

namespace game {

// The children whose beam weapons fire to the boss's right and left.
inline constexpr const char* kBossBeamNames[2] = {"bm1", "bm2"};

class BossDrone final : public oska::Behavior {
public:
    // The prefab the boss bursts into; its children become the debris.
    static constexpr const char* kDebrisPrefab = "assets/prefabs/Enemies/Boss_Drone_Debris.prefab.json";
    // Phase two starts below (1 - 0.33) of max health, phase three below
    // (1 - 0.66).
    static constexpr float kPhaseTwoShare = 0.33f;
    static constexpr float kPhaseThreeShare = 0.66f;
    static constexpr float kSpinSpeed = 0.7f;
    static constexpr float kRouteSpeed = 3.0f;
    static constexpr float kRouteForce = 50000.0f;
    static constexpr float kPhaseTwoArriveRadius = 0.6f;
    static constexpr float kBeamPulse = 0.05f;
    static constexpr float kDebrisLifetime = 2.0f;

    explicit BossDrone(oska::Entity* owner);
    ~BossDrone() override = default;

    void onUpdate(float dt) override;
    void onDebugDraw() override;
    const char* getName() const override { return "Boss Drone"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using D = BossDrone;
        return std::make_tuple(field("bullet", &D::m_bullet).shownAt(0), field("timer", &D::m_shotTimer).shownAt(6),
                               field("way points", &D::m_wayPoints).shownAt(1),
                               field("m_AlertRange", &D::m_AlertRange).orIfMissing(3.0f).shownAt(2),
                               field("m_AttackRange", &D::m_AttackRange).orIfMissing(3.0f).shownAt(3),
                               field("m_EyeDist", &D::m_EyeDist).orIfMissing(0.2f).shownAt(5),
                               field("m_Degrees", &D::m_Degrees).orIfMissing(30.0f).shownAt(4));
    }

    // The BlockIf predicate of the "Movement" list: true (lane 2 blocked)
    // while no player is in range; otherwise aims the eye at the nearer
    // player, stores it under the detected-player key and returns false.
    bool checkForPlayer(oska::AIAction& action, oska::AIActionList& list, float dt) const;
    // The shoot event: one six-bullet spread, then a shot timer linked in
    // front of this action so the next spread waits for it.
    void shoot(oska::AIAction& action, oska::AIActionList& list, float dt);
    void setupSounds();

    PatrolWayPointsData& wayPoints() { return m_wayPoints; }
    TimerData& shotTimer() { return m_shotTimer; }
    ShootData& bullet() { return m_bullet; }
    float alertRange() const { return m_AlertRange; }
    void setAlertRange(float range) { m_AlertRange = range; }
    float attackRange() const { return m_AttackRange; }
    void setAttackRange(float range) { m_AttackRange = range; }
    float degrees() const { return m_Degrees; }
    void setDegrees(float degrees) { m_Degrees = degrees; }
    float eyeDistance() const { return m_EyeDist; }
    void setEyeDistance(float distance) { m_EyeDist = distance; }
    bool firstAlertPending() const { return m_FirstAlert; }

private:
    // The phase of the current health; before the pause test, so the phases
    // also apply while the game is paused.
    void applyPhases();
    void setupPhaseOneRoute();
    void setupPhaseTwoRoute();
    void fireBeams();
    // The debris pieces, each left on its own with a lifetime.
    void spawnDebris();
    // Says what the boss lacks once for the level, naming the first boss that
    // lacks it and counting the others (oska::sayEntityMistake).
    void reportOnce(const char* message);

    PatrolWayPointsData m_wayPoints;
    BlockIfPredicate m_checkForPlayer;
    TimerData m_shotTimer{3.0f, TimerData::BLOCK};
    ActionEventData m_shootEvent;
    ShootData m_bullet;
    float m_AlertRange = 2.0f;
    float m_AttackRange = 3.0f;
    float m_Degrees = 30.0f;
    bool m_phaseTwoPending = true;
    bool m_phaseOnePending = true;
    bool m_FirstAlert = true;
    float m_EyeDist = 0.2f;

    // The eye: aimed at the player it reacts to.
    mutable HeldChild m_eye{kDroneEyeName};
};

}  // namespace game
