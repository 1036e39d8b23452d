#include "game/ai/utility/ks_player_detection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <utility>

#include "engine/asset_io/oska_area.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_color.h"
#include "engine/physics/oska_ray.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ks_collision_families.h"
#include "game/ks_looked_up_names.h"

namespace game {

namespace {

constexpr float kFullCircle = 6.28318530718f;

// The rigid body's family of the entity a ray hit (0 when it has none).
std::uint32_t familyOf(oska::Entity* entity) {
    oska::RigidBodyComponent* body = entity ? entity->getComponent<oska::RigidBodyComponent>() : nullptr;
    return body ? body->collide_family : 0u;
}

oska::Ray makeRay(const glm::vec2& origin, const glm::vec2& unit, float length, std::uint32_t mask) {
    oska::Ray ray;
    ray.origin = origin;
    ray.direction = unit;
    ray.length = length;
    ray.end = origin + unit * length;
    ray.mask = mask;
    return ray;
}

}  // namespace

namespace detail {

void detectPlayer(oska::Area& area, const char* entityName, const glm::vec2& position, float alertRangeSq,
                  float attackRangeSq, DetectPlayerResultDetail& out) {
    oska::Entity* player = entityName ? area.findEntityKept(entityName) : nullptr;
    out.player = oska::EntityHandle(player);
    if (!player) {
        // Not in the area (or inactive): infinitely far, out of range. The
        // offset stays as the caller cleared it.
        out.distanceSq = FLT_MAX;
        out.state = 0;
        return;
    }
    const glm::vec3& at = player->transform().localPosition();
    out.offset = glm::vec2(at.x, at.y) - position;
    const float d = glm::dot(out.offset, out.offset);
    out.distanceSq = d;
    if (d > attackRangeSq)
        out.state = 0;
    else if (d <= alertRangeSq)
        out.state = 1;
    else
        out.state = 2;
}

}  // namespace detail

DetectPlayerResult detectClosestPlayer(oska::Area& area, const glm::vec2& position, float alertRange,
                                       float attackRange) {
    DetectPlayerResult result;
    const float alertSq = alertRange * alertRange;
    const float attackSq = attackRange * attackRange;
    detail::detectPlayer(area, kPlayerOneName, position, alertSq, attackSq, result.details[0]);
    detail::detectPlayer(area, kPlayerTwoName, position, alertSq, attackSq, result.details[1]);
    // Strictly greater: on a tie Player One stays first, and an absent player
    // (FLT_MAX) never overtakes a present one.
    if (result.details[0].distanceSq > result.details[1].distanceSq) std::swap(result.details[0], result.details[1]);
    return result;
}

DetectPlayerResult detectByRaycast(oska::Area& area, const glm::vec2& origin, const glm::vec2& direction, float rangeA,
                                   float rangeB, std::uint32_t targetFamily, std::uint32_t extraMask) {
    DetectPlayerResult result;
    const float length = std::max(rangeA, rangeB);
    float distance = length;

    // A zero direction has nowhere to look: nothing is cast and the result is
    // the one of a ray that hit nothing (no player, state 0, the ray length).
    const float directionLength = glm::length(direction);
    if (directionLength > 0.0f) {
        const glm::vec2 unit = direction / directionLength;
        oska::Ray ray = makeRay(origin, unit, length, targetFamily | extraMask);
        oska::Entity* hit = area.raycast(ray, &distance, nullptr);
        // A target is a body whose family holds every target bit: the players
        // carry their own bit beside the shared player bit (520 and 1032), and
        // an exact comparison with the player bit alone would never see them.
        if (hit && targetFamily != 0 && (familyOf(hit) & targetFamily) == targetFamily) {
            detail::DetectPlayerResultDetail& first = result.details[0];
            first.player = oska::EntityHandle(hit);
            first.offset = unit * distance;
            first.state = rangeB > distance ? 2 : 1;
        }
    }
    // Both details carry the plain distance to the hit (or the ray length).
    result.details[0].distanceSq = distance;
    result.details[1].distanceSq = distance;
    return result;
}

bool isLineOfSightClear(oska::Area& area, const glm::vec2& origin, const glm::vec2& direction, float distance) {
    // Looking nowhere (a zero direction, e.g. the query made from the player's
    // own position) leaves nothing in between: clear.
    const float directionLength = glm::length(direction);
    if (!(directionLength > 0.0f)) return true;
    oska::Ray ray = makeRay(origin, direction / directionLength, distance, PLATFORM_FAMILY | PLAYER_FAMILY);
    oska::Entity* hit = area.raycast(ray, nullptr, nullptr);
    if (!hit) return true;
    // Whatever is hit first without the player bit is a platform in the way,
    // one-way platforms included.
    return (familyOf(hit) & PLAYER_FAMILY) != 0;
}

void drawDetectionRanges(const oska::Entity& entity, float alertRange, float attackRange) {
    drawEntityCircle(entity, alertRange, oska::Color(1.0f, 1.0f, 0.0f, 0.5f));
    drawEntityCircle(entity, attackRange, oska::Color(1.0f, 1.0f, 1.0f, 0.5f));
}

void drawEntityCircle(const oska::Entity& entity, float radius, const oska::Color& colour) {
    const glm::vec3& centre = entity.transform().worldPosition();
    oska::DebugDraw::circle(centre.x, centre.y, radius, colour, kFullCircle);
}

}  // namespace game
