#pragma once
// The angled drone: it patrols and, when a player comes in range, turns its
// eye toward the player, fires one bullet at the player and rests for three
// seconds. Its bullets carry an AngledBullet, which swaps the bullet for a
// plain one flying off at an angle once it comes close to a player, so the
// shot bends just before it arrives.

#include <glm/vec2.hpp>
#include <string>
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

// Lists: "Movement" (patrol on lane 1; player check and shot on lane 2) and
// "Timer" (the rest timer, then back to "Movement").
class AngledDrone final : public oska::Behavior {
public:
    // What a drone read from data uses when a key is absent.
    static constexpr float kDefaultDataAlertRange = 3.0f;
    static constexpr float kDefaultDataAttackRange = 3.0f;

    explicit AngledDrone(oska::Entity* owner);
    ~AngledDrone() override;

    void onUpdate(float dt) override;
    void onDebugDraw() override;
    const char* getName() const override { return "Angled Drone"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using D = AngledDrone;
        return std::make_tuple(field("bullet", &D::m_Bullet), field("way points", &D::m_WayPoints),
                               field("m_AlertRange", &D::m_AlertRange).orIfMissing(kDefaultDataAlertRange),
                               field("m_AttackRange", &D::m_AttackRange).orIfMissing(kDefaultDataAttackRange),
                               // The bend of the drone's bullets; a drone saved before they
                               // were stored gets the values it is made with.
                               field("m_Degrees", &D::m_Degrees).orIfMissing(30.0f),
                               field("m_DistanceFromPlayer", &D::m_DistanceFromPlayer).orIfMissing(2.0f));
    }

    // The BlockIf predicate of "Movement": true (lane 2 blocked) while no
    // player is in range; otherwise aims the eye, stores the nearer player
    // under "DETECTED_PLAYER" and returns false.
    bool checkForPlayer(oska::AIAction& action, oska::AIActionList& list, float dt) const;
    // Fires one angled bullet at the stored player (when there is one), then
    // rests on "Timer".
    void shoot(oska::AIAction& action, oska::AIActionList& list, float dt);
    void setupSounds();

    PatrolWayPointsData m_WayPoints;
    BlockIfPredicate m_CheckForPlayer;
    // Blocks and restarts: the rest between two shots.
    TimerData m_RestTimer{3.0f, TimerData::BLOCK | TimerData::RESTART};
    ActionEventData m_ShootEvent;
    ActionEventData m_ReturnEvent;
    ShootData m_Bullet;
    float m_AlertRange = 2.0f;
    float m_AttackRange = 3.0f;
    // The turn of the drone's bullets near a player, in degrees.
    float m_Degrees = 30.0f;
    // How close to a player the drone's bullets turn.
    float m_DistanceFromPlayer = 2.0f;
    bool m_FirstAlert = true;

    // The eye: aimed at the player it reacts to.
    mutable HeldChild m_eye{kDroneEyeName};
};

// Replaces its bullet, once the bullet is within m_DistanceFromPlayer of
// either player, by a plain bullet whose direction is turned by m_Degrees.
// A missing player counts as infinitely far. When the replacement cannot be
// made the bullet flies on unturned. Not made from data, never saved.
class AngledBullet final : public oska::Behavior {
public:
    static constexpr const char* kReplacementPrefab = "assets/prefabs/Enemies/Bullet_Basic.prefab.json";

    AngledBullet(oska::Entity* owner, float degrees, float distanceFromPlayer, glm::vec2 direction, float lifeTime,
                 float speed);
    ~AngledBullet() override;

    void onUpdate(float dt) override;
    const char* getName() const override { return "AngledBullet"; }
    void onInspect() override;
    static auto fields() { return std::make_tuple(shownOnly("bullet", &AngledBullet::m_Bullet)); }

    std::string m_ReplacementPrefab;
    ShootData m_Bullet;
    float m_DistanceFromPlayer;
    float m_Degrees;
    float m_LifeTime;
    float m_Speed;
    glm::vec2 m_Direction;
};

}  // namespace game
