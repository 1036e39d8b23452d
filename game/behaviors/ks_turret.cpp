/*
 * Runs a gun whose timer fills up to the period and then stays full until a player comes into
 * range; the shot empties it. Range and muzzle are both worked out from world positions, so a
 * turret below a moving parent aims from where it really stands.
 */
#include "game/behaviors/ks_turret.h"

#include <cmath>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_looked_up_names.h"

namespace game {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

glm::vec2 worldXY(const oska::Entity& entity) {
    const glm::vec3& p = entity.transform().worldPosition();
    return glm::vec2(p.x, p.y);
}

}  // namespace

Turret::Turret(oska::Entity* owner) : oska::Behavior(owner), m_bulletData(owner) {
    setFlags(oska::FRAME_HOOKS);
    setUpdateFrequency(1);
}

void Turret::onUpdate(float dt) {
    // The update that fills the timer does not fire. With a period of 1 and a dt of 0.25, four
    // updates fill it and the fifth can shoot.
    if (m_elapsed < m_period) {
        m_elapsed += dt;
        return;
    }
    if (playerInRange(kPlayerOneName) || playerInRange(kPlayerTwoName)) fire();
}

bool Turret::playerInRange(const char* name) const {
    const oska::Entity* player = owner()->area().findEntityKept(name);
    // A player who is not in the area counts as out of range.
    if (!player) return false;
    const glm::vec2 d = worldXY(*player) - worldXY(*owner());
    // Compares squares to spare the root: a distance of 100 is tested as 10000.
    return d.x * d.x + d.y * d.y < m_distance * m_distance;
}

void Turret::fire() {
    const float angle = m_degrees * kDegreesToRadians;
    // Gives (1, 0) for 0 degrees and (0, 1), which is down, for 90.
    const glm::vec2 direction(std::cos(angle), std::sin(angle));
    // The spawn offset is added as it stands and does not turn with the angle.
    const glm::vec2 position = worldXY(*owner()) + m_bulletData.spawn_offset;
    spawnBullet(owner()->area(), m_bulletData.bullet_prefab.prefab_path, position, direction, m_bulletData.life_time,
                m_bulletData.speed, owner());
    m_elapsed = 0.0f;
}

void Turret::deserialize(oska::JsonValue& data) {
    m_bulletData.owner = owner();
    readFields(*this, data);
}

void Turret::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
