/*
 * Casts a ray from the owner on each update and keeps the distance to the hit for the debug
 * drawing and the log. The direction is held at unit length and the reach apart from it, so the
 * end of the ray is the origin plus direction times distance.
 */
#include "game/behaviors/ks_raycast_test.h"

#include <glm/vec3.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_ray.h"
#include "engine/scripting/oska_reflection.h"
#include "game/ks_collision_families.h"
#include "game/ks_math.h"

namespace game {

namespace {

glm::vec2 localXY(const oska::Entity& entity) {
    const glm::vec3& p = entity.transform().localPosition();
    return glm::vec2(p.x, p.y);
}

}  // namespace

// The direction starts as (1, 0) so that setDirection has a valid one to keep when the argument is
// zero.
RaycastTest::RaycastTest(oska::Entity* owner, glm::vec2 direction, float distance, std::uint32_t mask)
    : oska::Behavior(owner), m_direction(1.0f, 0.0f), m_distance(distance), m_mask(mask) {
    setFlags(oska::FRAME_HOOKS);
    setUpdateFrequency(1);
    setDirection(direction);
}

void RaycastTest::setDirection(glm::vec2 direction) {
    // The length given is dropped: (3, 4) becomes (0.6, 0.8).
    const glm::vec2 unit = safeNormalize(direction);
    if (unit != glm::vec2(0.0f)) m_direction = unit;
}

void RaycastTest::onUpdate(float dt) {
    // Set to the full length first, so that a miss draws the ray as unbroken.
    m_hitDistance = m_distance;
    // The field table exposes m_direction itself, so an edit there can leave it longer or shorter
    // than 1.
    setDirection(m_direction);
    oska::Ray ray;
    ray.origin = localXY(*owner());
    ray.direction = m_direction;
    ray.length = m_distance;
    ray.end = ray.origin + m_direction * m_distance;
    ray.mask = m_mask;
    const oska::Entity* hit = owner()->area().raycast(ray, &m_hitDistance, nullptr);
    if (!hit) return;
    // Only time spent hitting counts, and a miss pauses the timer without clearing it: 0.3 s of
    // hits, a gap and another 0.3 s give one log line.
    m_printTimer += dt;
    if (m_printTimer > kPrintInterval) {
        OSKA_VERBOSE("%s spies with their raycast eye: %s at a distance of %f", owner()->name().c_str(),
                     hit->name().c_str(), static_cast<double>(m_hitDistance));
        m_printTimer = 0.0f;
    }
}

void RaycastTest::onDebugDraw() {
    const glm::vec2 origin = localXY(*owner());
    oska::DebugDraw::line(origin, origin + m_direction * m_distance, oska::Color(1.0f, 0.0f, 0.0f, 0.5f));
    oska::DebugDraw::line(origin, origin + m_direction * m_hitDistance, oska::Color(0.0f, 1.0f, 1.0f, 0.5f));
}

void RaycastTest::readDirection(RaycastTest& ray, const oska::JsonValue& data) {
    glm::vec2 direction(1.0f, 0.0f);
    oska::readJsonField(&direction, "Direction", &data);
    // setDirection keeps the old direction when given zero, so the old one is made (1, 0) first.
    // Otherwise a zero in the data would leave whatever the ray had before the read.
    ray.m_direction = glm::vec2(1.0f, 0.0f);
    ray.setDirection(direction);
}

void RaycastTest::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void RaycastTest::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
