#pragma once
// The bomber drone: patrols until a player comes inside its alert range, then
// hovers a fixed distance above that player and drops a bomb straight down
// (+y) once per bomb period. When nobody is left inside its attack range it
// patrols again around the place where it stopped chasing.

#include <string>
#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_shoot_actions.h"
#include "game/ai/utility/ks_timers.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class Entity;
class JsonValue;
}  // namespace oska

namespace game {

class BomberDrone final : public oska::Behavior {
public:
    explicit BomberDrone(oska::Entity* owner);
    ~BomberDrone() override = default;

    void onUpdate(float dt) override;
    void onDebugDraw() override;
    const char* getName() const override { return "Bomber Drone"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using D = BomberDrone;
        return std::make_tuple(
            field("m_MovementWayPoints", &D::m_MovementWayPoints).shown("movement way point").shownAt(5),
            field("m_FollowWayPoints", &D::m_FollowWayPoints).shown("follow way point").shownAt(6),
            field("m_BombTimer", &D::m_BombTimer).shown("bomb fire rate").shownAt(4),
            field("m_BulletData", &D::m_BulletData).shown("bullet").shownAt(3),
            field("m_AlertRange", &D::m_AlertRange).orIfMissing(3.0f).shown("alert range").shownAt(1),
            field("m_AttackRange", &D::m_AttackRange).orIfMissing(6.0f).shown("attack range").shownAt(2),
            field("m_DistanceAbovePlayer", &D::m_DistanceAbovePlayer)
                .orIfMissing(6.0f)
                .shown("distance above player")
                .shownAt(0));
    }

    // The "Movement" list's BlockIf predicate: true (blocks) unless the nearer
    // player is inside the alert range.
    bool checkForPlayer(oska::AIAction& action, oska::AIActionList& list, float dt) const;
    // The bomb event: one bomb along +y from the rigid body's position plus
    // the spawn offset; nothing without a rigid body.
    void dropBomb(oska::AIAction& action, oska::AIActionList& list, float dt) const;
    // "laser" and "explosion" on the drone's audio component.
    void setupSounds();

    PatrolWayPointsData m_MovementWayPoints;
    // One point after construction: the spot above the chased player.
    PatrolWayPointsData m_FollowWayPoints;
    BlockIfPredicate m_CheckForPlayer;
    std::string m_ChaseList;
    ActionEventData m_ChaseEvent;
    TimerData m_BombTimer{1.0f, TimerData::BLOCK | TimerData::RESTART};
    ActionEventData m_BombEvent;
    ShootData m_BulletData;
    float m_AlertRange = 3.0f;
    float m_AttackRange = 6.0f;
    float m_DistanceAbovePlayer = 5.0f;
    // Set until a player first comes inside the alert range.
    bool m_FirstAlert = true;

private:
    // The chase event: follows the point above the nearer player while one is
    // in range; otherwise re-bases the patrol and goes back to "Movement".
    void chase(oska::AIActionList& list);
};

}  // namespace game
