#pragma once
// The gatling drone: patrols until a player comes within its alert range,
// then stops, turns its eye toward the player, winds up for two seconds (a
// growing red ring) and fires a stream of bullets for as long as a player
// stays within its attack range. On death it sheds its children as debris,
// tumbles with gravity in sparks and fire, and removes itself after the death
// time.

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

class GatlingDrone final : public oska::Behavior {
public:
    // Ranges a drone read from data without them takes.
    static constexpr float kDefaultDataAlertRange = 3.0f;
    static constexpr float kDefaultDataAttackRange = 6.0f;

    explicit GatlingDrone(oska::Entity* owner);
    ~GatlingDrone() override;
    GatlingDrone(const GatlingDrone&) = delete;
    GatlingDrone& operator=(const GatlingDrone&) = delete;

    const char* getName() const override { return "Gatling Drone"; }
    void onUpdate(float dt) override;
    void onDebugDraw() override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using D = GatlingDrone;
        return std::make_tuple(
            field("m_MovementWayPoints", &D::m_Bullet).shown("bullet").shownAt(0),
            field("m_DetectionTimer", &D::m_DetectionTimer).shown("alert time").shownAt(3),
            field("m_FireRateTimer", &D::m_FireRateTimer).shown("fire rate").shownAt(4),
            field("m_WayPointData", &D::m_WayPointData).shown("way point settings").shownAt(5),
            field("m_AlertRange", &D::m_AlertRange).orIfMissing(kDefaultDataAlertRange).shown("alert range").shownAt(1),
            field("m_AttackRange", &D::m_AttackRange)
                .orIfMissing(kDefaultDataAttackRange)
                .shown("attack range")
                .shownAt(2));
    }

    PatrolWayPointsData m_WayPointData;
    // The wind-up before the first shot of an attack; its callback draws the
    // charge ring.
    TimerData m_DetectionTimer{2.0f, TimerData::BLOCK};
    TimerData m_FireRateTimer{0.08f, TimerData::BLOCK | TimerData::RESTART};
    ActionEventData m_LookOutEvent;
    ShootData m_Bullet;
    ActionEventData m_AimEvent;
    ActionEventData m_ExplosionEvent;
    // How long the dead drone and its debris stay before they are removed.
    TimerData m_DeathTimer{4.0f, TimerData::BLOCK};
    ActionEventData m_RemovalEvent;
    float m_AlertRange = 7.0f;
    float m_AttackRange = 9.0f;
    // Set until a player first comes within the alert range.
    bool m_FirstAlert = true;

private:
    // The look-out of the "Movement" list: a player within the alert range
    // starts an attack.
    void lookOut();
    // The first action of "ShootPattern": slows down, aims the eye and the
    // bullets at the nearest player in range, or returns to the patrol.
    void aim();
    // The first action of "Death": debris, sparks, tumbling, fire and shake.
    void explode(oska::AIAction& action);
    // Draws the wind-up ring; user is the drone.
    static bool drawChargeRing(void* user, float remaining, TimerData* data);

    // The eye: aimed at the player it reacts to.
    mutable HeldChild m_eye{kDroneEyeName};
};

}  // namespace game
