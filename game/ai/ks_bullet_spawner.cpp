/*
 * Counts a delay down on the entity that carries it, then spawns a fan of bullets there in a
 * single update. The constructor only stores the settings and asks for frame updates; onUpdate
 * does the rest and takes each bullet's heading from fanDirection. Nothing here sets m_armed again
 * once it is cleared, so one carrier splits once.
 */
#include "game/ai/ks_bullet_spawner.h"

#include <cmath>
#include <glm/vec3.hpp>

#include "engine/ecs/oska_entity.h"
#include "game/ks_bullet_spawning.h"

namespace game {

namespace {

// Degrees to radians as the fan computes it.
constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

BulletSpawner::BulletSpawner(oska::Entity* owner, float angleStep, float distance, glm::vec2 direction, float lifeTime,
                             float speed, int count, float delay)
    : oska::Behavior(owner),
      m_bullet(owner),
      m_distance(distance),
      m_angleStep(angleStep),
      m_lifeTime(lifeTime),
      m_speed(speed),
      m_delay(delay),
      m_direction(direction),
      m_count(count) {
    setFlags(oska::FRAME_HOOKS);
}

glm::vec2 BulletSpawner::fanDirection(const glm::vec2& direction, float angleStepDegrees, int i) {
    const float step = angleStepDegrees * kDegreesToRadians;
    // Integer division pairs the bullets: i = 0 and 1 give 1 step, 2 and 3 give 2, and an odd i
    // turns the other way. With a 10 degree step and three bullets the angles are +10, -10 and
    // +20, so none flies along the centre.
    float a = static_cast<float>(i / 2 + 1) * step;
    if (i % 2 != 0) a = -a;
    const float c = std::cos(a);
    const float s = std::sin(a);
    return {direction.x * c - direction.y * s, direction.x * s + direction.y * c};
}

void BulletSpawner::onUpdate(float dt) {
    m_prefabPath = kSplitBulletPrefab;
    // Strictly below zero: a delay of exactly 0 splits on the next update.
    if (!(m_delay >= 0.0f) && m_armed) {
        oska::Entity& carrier = *owner();
        oska::Entity* shooter = m_shooter.get();
        for (int i = 0; i < m_count; ++i) {
            const glm::vec2 d = fanDirection(m_direction, m_angleStep, i);
            m_bullet.bullet_prefab.prefab_path = m_prefabPath;
            const glm::vec3 at = carrier.transform().worldPosition();
            oska::Entity* b =
                spawnBullet(carrier.area(), m_bullet.bullet_prefab.prefab_path,
                            glm::vec2(at.x, at.y) + m_bullet.spawn_offset, d, m_lifeTime, m_speed, shooter);
            if (b) b->transform().setPosition(glm::vec3(at.x, at.y, kSplitBulletDepth));
        }
        m_armed = false;
    }
    m_delay -= dt;
}

void BulletSpawner::onInspect() { m_bullet.inspect("bullet"); }

}  // namespace game
