#pragma once
// The spawner drone: patrols and watches along one fixed direction with a
// ray; while the ray meets a player before any platform it keeps firing along
// that direction, one bullet every few steps. It explodes when its combat
// component reports death.

#include <glm/vec2.hpp>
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

class SpawnerDrone final : public oska::Behavior {
public:
    // Blackboard key of the detection the look-out hands to the aim.
    static constexpr const char* kDetectionKey = "0";

    explicit SpawnerDrone(oska::Entity* owner);
    ~SpawnerDrone() override;
    SpawnerDrone(const SpawnerDrone&) = delete;
    SpawnerDrone& operator=(const SpawnerDrone&) = delete;

    const char* getName() const override { return "Spawner Drone"; }
    void onUpdate(float dt) override;
    void onDebugDraw() override;
    // Every field below is stored; a key that is absent keeps the
    // constructor's value.
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using D = SpawnerDrone;
        return std::make_tuple(
            field("bullet", &D::m_Bullet).shownAt(0), field("m_AlertTimer", &D::m_AlertTimer).hidden(),
            field("m_FireRateTimer", &D::m_FireRateTimer).hidden(),
            field("way points", &D::m_WayPointData).shown("way point settings").shownAt(4),
            field("m_AttackRange", &D::m_AttackRange).orIfMissing(9.0f).shown("attack range").shownAt(2),
            field("m_LookDirection", &D::m_LookDirection).orIfMissing(glm::vec2(0.0f, 1.0f)).hidden(),
            shownOnly(
                "alert time", +[](D& d) -> float& { return d.m_AlertTimer.time; })
                .shownAt(1),
            shownOnly(
                "fire rate", +[](D& d) -> float& { return d.m_FireRateTimer.time; })
                .notBelow(1e-5f)
                .raisedWhenEdited()
                .shownAt(3));
    }

    PatrolWayPointsData m_WayPointData;
    // Editable and stored, but used by no action.
    TimerData m_AlertTimer{2.0f, TimerData::BLOCK};
    TimerData m_FireRateTimer{0.08f, TimerData::BLOCK | TimerData::RESTART};
    ActionEventData m_LookOutEvent;
    ShootData m_Bullet;
    ActionEventData m_AimEvent;
    // Length of the look-out ray.
    float m_AttackRange = 9.0f;
    // Direction of the look-out ray; a zero direction sees nothing.
    glm::vec2 m_LookDirection{0.0f, 1.0f};

private:
    // The look-out of the "Movement" list: a player on the ray starts an
    // attack.
    void lookOut();
    // The first action of "ShootPattern": aims along the ray once per
    // detection, then returns to the patrol.
    void aim();
};

}  // namespace game
