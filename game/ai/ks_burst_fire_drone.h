#pragma once
// The burst fire drone: patrols its way points and, while the nearest player
// is inside its attack range and no wall stands close between them, fires
// bursts at that player: m_NumBulletsInBurst shots one fire-rate time apart,
// then a pause of the fire-rate time plus the burst time. Its eye (child 0)
// slides toward the target and the eye's light turns red and points at it.

#include <cstdint>

#include "engine/ecs/oska_behavior.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_shoot_actions.h"
#include "game/ai/utility/ks_timers.h"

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
    bool m_DetectionPending = true;
    // Length of the line-of-sight test toward the nearest player.
    float blockDist = 2.0f;
    // How far the eye moves toward the target.
    float eyeDist = 0.2f;
};

}  // namespace game
