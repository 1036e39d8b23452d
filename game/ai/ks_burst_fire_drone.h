#pragma once
// The burst fire drone: patrols its way points and, while the nearest player
// is inside its attack range and no wall stands close between them, fires
// bursts at that player: m_NumBulletsInBurst shots one fire-rate time apart,
// then a pause of the fire-rate time plus the burst time. Its eye (the child "Eye")
// slides toward the target and the eye's light turns red and points at it.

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
class JsonValue;
}  // namespace oska

namespace game {

class BurstFireDrone final : public oska::Behavior {
public:
    explicit BurstFireDrone(oska::Entity* owner);
    ~BurstFireDrone() override = default;

    void onUpdate(float dt) override;
    void onDebugDraw() override;
    const char* getName() const override { return "Burst Fire Drone"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using D = BurstFireDrone;
        return std::make_tuple(
            field("bullet", &D::m_BulletData).shownAt(0), field("way points", &D::m_WayPoints).shownAt(1),
            field("m_BurstTimer", &D::m_BurstTimer).hidden(), field("m_FireRateTimer", &D::m_FireRateTimer).hidden(),
            field("m_AlertRange", &D::m_AlertRange).orIfMissing(3.0f).shownAt(2),
            field("m_AttackRange", &D::m_AttackRange).orIfMissing(3.0f).shownAt(3),
            shownOnly(
                "Time Between Burst", +[](D& d) -> float& { return d.m_BurstTimer.time; })
                .shownAt(4),
            shownOnly(
                "Time Between Bullet", +[](D& d) -> float& { return d.m_FireRateTimer.time; })
                .shownAt(5),
            field("m_NumBulletsInBurst", &D::m_NumBulletsInBurst).orIfMissing(3u).shownAt(6),
            shownOnly("m_NumBulletsInBurstCounter", &D::m_NumBulletsInBurstCounter).shownAt(7),
            field("m_IsPurple", &D::m_IsPurple).orIfMissing(false).shownAt(8),
            field("blockDist", &D::blockDist).orIfMissing(2.0f).shown("wall blocking distance").shownAt(9),
            field("eyeDist", &D::eyeDist).orIfMissing(0.2f).shown("eye dist").shownAt(10));
    }

    // The "Movement" list's BlockIf predicate: true (blocks lane 2) when no
    // player in range can be seen; otherwise aims the eye, stores the target
    // under the detected-player key and returns false.
    bool checkForPlayer(oska::AIAction& action, oska::AIActionList& list, float dt);
    // The shooting event: the next shot of the burst (then a fire-rate wait),
    // or, once the burst is complete, a burst wait.
    void shoot(oska::AIAction& event, oska::AIActionList& list, float dt);
    // "laser" and "explosion" on the drone's audio component.
    void setupSounds();

    PatrolWayPointsData m_WayPoints;
    BlockIfPredicate m_CheckForPlayer;
    TimerData m_FireRateTimer{1.0f, TimerData::BLOCK};
    TimerData m_BurstTimer{3.0f, TimerData::BLOCK};
    ActionEventData m_ShootEvent;
    ShootData m_BulletData;
    float m_AlertRange = 2.0f;
    float m_AttackRange = 3.0f;
    std::uint32_t m_NumBulletsInBurst = 3;
    // Shots fired in the current burst; kept while the drone loses sight, so
    // an interrupted burst resumes where it stopped.
    std::uint32_t m_NumBulletsInBurstCounter = 0;
    // Chooses the explosion's colours.
    bool m_IsPurple = false;
    // Set until a player first comes inside the alert range.
    bool m_FirstAlert = true;
    // Length of the line-of-sight test toward the nearest player.
    float blockDist = 2.0f;
    // How far the eye moves toward the target.
    float eyeDist = 0.2f;

    // The eye: aimed at the player it reacts to.
    mutable HeldChild m_eye{kDroneEyeName};
};

}  // namespace game
