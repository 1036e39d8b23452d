#pragma once
// Turrets that shoot on a timer.

#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "game/ai/utility/ks_shoot_actions.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class Entity;
}

namespace game {

// A fixed gun: once its period has passed it fires one bullet from the bullet
// data, in the direction given in degrees (0 right, 90 down), as soon as
// "Player One" or "Player Two" is closer than the trigger distance.
class Turret final : public oska::Behavior {
public:
    static constexpr float kDefaultPeriod = 1.0f;
    static constexpr float kDefaultDistance = 100.0f;

    explicit Turret(oska::Entity* owner);
    const char* getName() const override { return "Turret"; }
    void onUpdate(float dt) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        return std::make_tuple(field("Degrees", &Turret::m_degrees).orDefault(0.0f),
                               field("Timer", &Turret::m_period).orDefault(kDefaultPeriod),
                               field("Distance", &Turret::m_distance).orDefault(kDefaultDistance).shown("Distance From Turret"),
                               field("m_BulletData", &Turret::m_bulletData).shown("bullet"));
    }

    ShootData& bulletData() { return m_bulletData; }
    float degrees() const { return m_degrees; }
    void setDegrees(float degrees) { m_degrees = degrees; }
    float period() const { return m_period; }
    void setPeriod(float seconds) { m_period = seconds; }
    float elapsed() const { return m_elapsed; }
    float triggerDistance() const { return m_distance; }
    void setTriggerDistance(float distance) { m_distance = distance; }

private:
    // True when the named player stands strictly closer than the trigger distance.
    bool playerInRange(const char* name) const;
    void fire();

    ShootData m_bulletData;
    float m_degrees = 0.0f;               // "Degrees"
    float m_period = kDefaultPeriod;      // "Timer"
    float m_elapsed = 0.0f;               // since the last shot
    float m_distance = kDefaultDistance;  // "Distance"
};

}  // namespace game
