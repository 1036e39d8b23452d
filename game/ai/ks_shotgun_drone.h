#pragma once
// The shotgun drone: it patrols without pause and, while a player is within
// its attack range, fires a volley of three bullets every few seconds: one
// straight at the player and one on each side at a fixed angle. It needs no
// line of sight.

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

// One list, "Movement": the patrol on lane 1, the player check and the volley
// on lane 2. Every volley links a blocking Timer on the shot timer right
// before the volley's action, so the next volley waits for it.
class ShotgunDrone final : public oska::Behavior {
public:
    // What a drone read from data uses when a key is absent.
    static constexpr float kDefaultDataAlertRange = 3.0f;
    static constexpr float kDefaultDataAttackRange = 3.0f;
    static constexpr float kDefaultDataDegreesFromPlayer = 40.0f;

    explicit ShotgunDrone(oska::Entity* owner);
    ~ShotgunDrone() override;

    void onUpdate(float dt) override;
    void onDebugDraw() override;
    const char* getName() const override { return "Shotgun Drone"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using D = ShotgunDrone;
        return std::make_tuple(
            field("bullet", &D::m_Bullet), field("way points", &D::m_WayPoints), field("Timer", &D::m_ShotTimer),
            field("m_AlertRange", &D::m_AlertRange).orIfMissing(kDefaultDataAlertRange),
            field("m_AttackRange", &D::m_AttackRange).orIfMissing(kDefaultDataAttackRange),
            field("m_DegreesFromPlayer", &D::m_DegreesFromPlayer).orIfMissing(kDefaultDataDegreesFromPlayer));
    }

    // The BlockIf predicate: true (lane 2 blocked) while no player is in
    // range; otherwise aims the eye, stores the nearest player under
    // "DETECTED_PLAYER" and returns false.
    bool checkForPlayer(oska::AIAction& action, oska::AIActionList& list, float dt) const;
    // Fires a volley at the stored player (when there is one), then links a
    // new shot timer before this event.
    void shoot(oska::AIAction& event, oska::AIActionList& list, float dt);
    void setupSounds();

    PatrolWayPointsData m_WayPoints;
    BlockIfPredicate m_CheckForPlayer;
    // Blocks lane 2 between two volleys.
    TimerData m_ShotTimer{3.0f, TimerData::BLOCK};
    ActionEventData m_ShootEvent;
    ShootData m_Bullet;
    float m_AlertRange = 2.0f;
    float m_AttackRange = 3.0f;
    // The angle of the side bullets from the line to the player, in degrees.
    float m_DegreesFromPlayer = 40.0f;
    bool m_FirstAlert = true;

    // The eye: aimed at the player it reacts to.
    mutable HeldChild m_eye{kDroneEyeName};
};

}  // namespace game
