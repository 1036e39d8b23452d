#pragma once
// The split of a juke bullet: after a delay the bullet carrying this behaviour
// fires a fan of new bullets from where it is, symmetric around the direction
// it was fired in, once. The carrying bullet flies on unchanged. Added by code
// only (not registered by name, never stored).

#include <glm/vec2.hpp>
#include <string>

#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity_handle.h"
#include "game/ai/utility/ks_shoot_actions.h"

namespace oska {
class Entity;
}

namespace game {

class BulletSpawner final : public oska::Behavior {
public:
    // The prefab of every bullet of the fan.
    static constexpr const char* kSplitBulletPrefab = "assets/prefabs/Enemies/Bullet_Burst.prefab.json";
    // Depth of the fan's bullets.
    static constexpr float kSplitBulletDepth = -60.0f;

    BulletSpawner(oska::Entity* owner, float angleStep, float distance, glm::vec2 direction, float lifeTime,
                  float speed, int count, float delay);
    ~BulletSpawner() override = default;

    void onUpdate(float dt) override;
    const char* getName() const override { return "BulletSpawner"; }
    void onInspect() override;

    // The entity the fan's bullets count as fired by. A shooter deleted
    // before the split (the editor, a script) is done without: the fan is
    // then fired by nobody.
    void setTarget(oska::Entity* shooter) { m_shooter = oska::EntityHandle(shooter); }

    // The direction of the fan's i-th bullet: rotated by +step, -step,
    // +2 step, -2 step, ... (degrees) from the centre direction.
    static glm::vec2 fanDirection(const glm::vec2& direction, float angleStepDegrees, int i);

    float angleStep() const { return m_angleStep; }
    float distance() const { return m_distance; }
    float lifeTime() const { return m_lifeTime; }
    float speed() const { return m_speed; }
    float delay() const { return m_delay; }
    glm::vec2 direction() const { return m_direction; }
    bool armed() const { return m_armed; }
    int count() const { return m_count; }
    oska::Entity* shooter() const { return m_shooter.get(); }
    ShootData& bullet() { return m_bullet; }

private:
    std::string m_prefabPath;
    ShootData m_bullet;
    // Handed over by the shooter and kept; the fan does not use it.
    float m_distance;
    float m_angleStep;
    float m_lifeTime;
    float m_speed;
    // Seconds until the split; keeps counting down after it.
    float m_delay;
    glm::vec2 m_direction;
    bool m_armed = true;
    int m_count;
    oska::EntityHandle m_shooter;
};

}  // namespace game
