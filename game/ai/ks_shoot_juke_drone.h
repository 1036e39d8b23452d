#pragma once
// A drone that patrols and, while the nearest player is in range and in
// sight, fires one slow bullet at the player every few seconds. Each of its
// bullets carries a BulletSpawner: after a delay it bursts into a fan of
// faster bullets.

#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_shoot_actions.h"
#include "game/ai/utility/ks_timers.h"
#include "game/ks_behavior_fields.h"
#include "game/behaviors/ks_held_child.h"

namespace oska {
class Entity;
class JsonValue;
}  // namespace oska

namespace game {

class ShootJukeDrone final : public oska::Behavior {
public:
    // Values a drone read from data without the key gets (the constructor's
    // own values differ for some of them).
    static constexpr float kDefaultDataAlertRange = 3.0f;
    static constexpr float kDefaultDataAttackRange = 3.0f;
    static constexpr float kDefaultDataDegrees = 40.0f;
    static constexpr float kDefaultDataDistanceFromPlayer = 2.0f;
    static constexpr float kDefaultDataSplitDelay = 3.0f;
    static constexpr int kDefaultDataNumberOfSplits = 8;

    explicit ShootJukeDrone(oska::Entity* owner);
    ~ShootJukeDrone() override;

    void onUpdate(float dt) override;
    void onDebugDraw() override;
    const char* getName() const override { return "Shoot Juke Drone"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using D = ShootJukeDrone;
        return std::make_tuple(
            field("bullet", &D::m_Bullet).shownAt(0), field("way points", &D::m_WayPoints).shownAt(1),
            field("m_AlertRange", &D::m_AlertRange).orIfMissing(kDefaultDataAlertRange).shownAt(2),
            field("m_AttackRange", &D::m_AttackRange).orIfMissing(kDefaultDataAttackRange).shownAt(3),
            field("m_NumberOfSplits", &D::m_NumberOfSplits)
                .orIfMissing(kDefaultDataNumberOfSplits)
                .shown("m_NumberOfSplitBullets")
                .shownAt(6),
            field("timer", &D::m_SplitDelay).orIfMissing(kDefaultDataSplitDelay).shownAt(7),
            field("m_Degrees", &D::m_Degrees).orIfMissing(kDefaultDataDegrees).shownAt(4),
            field("m_DistanceFromPlayer", &D::m_DistanceFromPlayer)
                .orIfMissing(kDefaultDataDistanceFromPlayer)
                .shownAt(5));
    }

    // The "Movement" list's BlockIf predicate: true (block the shot) while no
    // player is in range and in sight; otherwise aims the eye, stores the
    // target under "DETECTED_PLAYER" and lets the shot through.
    bool checkForPlayer(oska::AIAction& action, oska::AIActionList& list, float dt) const;
    // Fires one juke bullet at the stored target, then waits the shot timer.
    void shoot(oska::AIAction& event, oska::AIActionList& list, float dt);
    void setupSounds();

    PatrolWayPointsData m_WayPoints;
    BlockIfPredicate m_CheckForPlayer;
    // Time between two juke bullets while a target stays in sight.
    TimerData m_ShotTimer{3.0f, TimerData::BLOCK};
    ActionEventData m_ShootEvent;
    ShootData m_Bullet;
    float m_AlertRange = 2.0f;
    float m_AttackRange = 3.0f;
    // Angle step of the split fan, degrees.
    float m_Degrees = 40.0f;
    // Handed to each bullet's spawner, which keeps it.
    float m_DistanceFromPlayer = 2.0f;
    // Seconds from the shot to the split.
    float m_SplitDelay = 3.0f;
    // Length of the line-of-sight test: only a wall closer than this hides a
    // player.
    float m_LineOfSightDistance = 2.0f;
    // Set until a player first comes inside the alert range.
    bool m_FirstAlert = true;
    // Bullets in the split fan.
    int m_NumberOfSplits = 18;

    // The eye: aimed at the player it reacts to.
    mutable HeldChild m_eye{kDroneEyeName};
};

}  // namespace game
