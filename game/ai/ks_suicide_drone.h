#pragma once
// A drone that patrols until a player comes within its attack range, then
// chases the nearest player for good, blinking and beeping faster and faster.
// It blows up when it touches a player (hurting that player), when its health
// runs out, or when its detonation timer runs out. It fires no bullets.

#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_timers.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class Entity;
class JsonValue;
struct CollisionEvent;
}  // namespace oska

namespace game {

class SuicideDrone final : public oska::Behavior {
public:
    // The lists besides "Movement".
    static constexpr const char* kSuicideList = "Suicide";
    static constexpr const char* kDeathByTimerList = "DeathByTimer";
    static constexpr const char* kDeathByCollisionList = "DeathByCollision";
    // Damage dealt to every player the drone touches.
    static constexpr float kTouchDamage = 15.0f;
    static constexpr float kDefaultDataAttackRange = 6.0f;
    static constexpr float kDefaultDataAreaOfEffect = 1.0f;

    explicit SuicideDrone(oska::Entity* owner);
    ~SuicideDrone() override;

    void onUpdate(float dt) override;
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void onDebugDraw() override;
    const char* getName() const override { return "Suicide Drone"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using D = SuicideDrone;
        return std::make_tuple(
            field("m_FollowWayPoints", &D::m_FollowWayPoints).shown("follow way point").shownAt(5),
            field("m_MovementWayPoints", &D::m_MovementWayPoints).shown("way point settings").shownAt(4),
            field("m_DetonationTimer", &D::m_DetonationTimer).shown("Detonation Time").shownAt(1),
            field("m_FrequencyTimer", &D::m_FrequencyTimer).hidden(),
            field("m_AreaOfEffect", &D::m_AreaOfEffect)
                .orIfMissing(kDefaultDataAreaOfEffect)
                .shown("Area of Effect Range")
                .shownAt(3),
            field("m_AttackRange", &D::m_AttackRange)
                .orIfMissing(kDefaultDataAttackRange)
                .shown("Attack Range")
                .shownAt(0),
            shownOnly(
                "Blink Frequency", +[](D& d) -> float& { return d.m_FrequencyTimer.time; })
                .shownAt(2));
    }

    // The "Movement" list's BlockIf predicate: true (block the look-out) unless
    // the nearest player is within the attack range.
    bool isPlayerOutOfRange(oska::AIAction& action, oska::AIActionList& list, float dt) const;
    // The follow patrol's first way point becomes the player's position (a
    // follow patrol without way points does not chase).
    void setFollowTarget(oska::Entity* player);
    void setupSounds();

    PatrolWayPointsData m_MovementWayPoints;
    PatrolWayPointsData m_FollowWayPoints;
    BlockIfPredicate m_RangeTest;
    // Counts while the drone chases; when it runs out the drone explodes.
    TimerData m_DetonationTimer{10.0f, TimerData::BLOCK};
    // The flash before a timed detonation.
    TimerData m_FlashTimer{2.0f, TimerData::RESTART};
    // The blink period; shortens with every blink.
    TimerData m_FrequencyTimer{0.5f, TimerData::RESTART};
    ActionEventData m_ChaseEvent;
    ActionEventData m_LookOutEvent;
    ActionEventData m_RemovalEvent;
    ActionEventData m_SettleEvent;
    ActionEventData m_DetonationEvent;
    // Both detection ranges; FLT_MAX once a chase started.
    float m_AttackRange = 6.0f;
    // The collider radius at detonation.
    float m_AreaOfEffect = 1.0f;

private:
    static bool onBlink(void* user, float remaining, TimerData* data);
    static bool onFlash(void* user, float remaining, TimerData* data);
    void lookOut(oska::AIActionList& list);
    void chase(oska::AIActionList& list);
    void detonate();
};

}  // namespace game
