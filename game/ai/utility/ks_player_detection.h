#pragma once
// How enemies find the players: range tests against "Player One" and
// "Player Two" (looked up by name), a raycast variant, a line-of-sight test
// and debug overlays for the ranges. A missing player is a normal result:
// state 0, infinitely far.

#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/ecs/oska_entity_handle.h"

namespace oska {
class Area;
class Entity;
struct Color;
}  // namespace oska

namespace game {

namespace detail {

struct DetectPlayerResultDetail {
    // Held by its identity: a detail kept across steps (a blackboard) reads
    // null once the player is gone.
    oska::EntityHandle player;
    // Player position - query position; (0, 0) when not found.
    glm::vec2 offset{0.0f, 0.0f};
    // Squared distance (a plain distance for the raycast variant); FLT_MAX
    // when not found.
    float distanceSq = 3.4028235e38f;
    // 0 out of range, 1 within the alert range, 2 within the attack range
    // but outside the alert range.
    int state = 0;
};

void detectPlayer(oska::Area& area, const char* entityName, const glm::vec2& position, float alertRangeSq,
                  float attackRangeSq, DetectPlayerResultDetail& out);

}  // namespace detail

// Two details, the nearer player first (Player One first on ties).
struct DetectPlayerResult {
    detail::DetectPlayerResultDetail details[2];
};

DetectPlayerResult detectClosestPlayer(oska::Area& area, const glm::vec2& position, float alertRange,
                                       float attackRange);
DetectPlayerResult detectByRaycast(oska::Area& area, const glm::vec2& origin, const glm::vec2& direction,
                                   float rangeA, float rangeB, std::uint32_t targetFamily, std::uint32_t extraMask);
// False when a platform is the first thing hit along the ray.
bool isLineOfSightClear(oska::Area& area, const glm::vec2& origin, const glm::vec2& direction, float distance);

void drawDetectionRanges(const oska::Entity& entity, float alertRange, float attackRange);
void drawEntityCircle(const oska::Entity& entity, float radius, const oska::Color& colour);

}  // namespace game
