#pragma once
// Collision tests between world-space shapes (circle against circle, circle
// against convex polygon, polygon against polygon) and segment tests against
// them. Every test fills one contact record with a unit normal from the first
// shape towards the second, up to two contact points and a depth.

#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/physics/oska_collider_component.h"

namespace oska {

struct ContactData {
    glm::vec2 normal{0.0f};       // unit, from shape A towards shape B
    glm::vec2 contacts[2]{};      // world space; the first contactCount are valid
    std::uint32_t contactCount = 0;
    float penetration = 0.0f;     // overlap along the normal
};

struct Circle {
    glm::vec2 centre{0.0f};
    float radius = 0.0f;

    // Touching counts.
    bool intersects(const Circle& other) const;
    // Whether the point lies in the circle and its direction from the centre
    // (atan2, -pi .. pi) lies within startAngle .. startAngle + arc. No
    // wrap-around.
    bool sectorContains(float startAngle, float arc, const glm::vec2& point) const;
};

// A convex polygon placed in the world: world vertex = rotation x v + position.
struct PolygonShape {
    glm::vec2 position{0.0f};
    const glm::vec2* vertices = nullptr;  // local space, count entries
    const glm::vec2* normals = nullptr;   // local space, count entries
    ColliderRotation rotation;
    std::uint16_t count = 0;
};

// ---- small vector helpers -------------------------------------------------------

inline float dot(const glm::vec2& a, const glm::vec2& b) { return a.x * b.x + a.y * b.y; }
inline float cross(const glm::vec2& a, const glm::vec2& b) { return a.x * b.y - a.y * b.x; }
// The scalar s crossed with v: (-s v.y, s v.x).
inline glm::vec2 cross(float s, const glm::vec2& v) { return {-s * v.y, s * v.x}; }
inline float lengthSquared(const glm::vec2& v) { return dot(v, v); }
// a >= b * 0.95 + a * 0.01: prefers the first of two nearly equal values.
inline bool biasGreaterThan(float a, float b) { return a >= b * 0.95f + a * 0.01f; }
// Axis-aligned boxes given as min/max corners; touching counts as overlap.
inline bool boxesOverlap(const glm::vec2& minA, const glm::vec2& maxA, const glm::vec2& minB, const glm::vec2& maxB) {
    return minA.x <= maxB.x && minB.x <= maxA.x && minA.y <= maxB.y && minB.y <= maxA.y;
}

// ---- shape tests -------------------------------------------------------------------

void collideCircleCircle(const Circle& a, const Circle& b, ContactData& out);
// Normal from the circle towards the polygon.
void collideCirclePolygon(const Circle& a, const PolygonShape& b, ContactData& out);
void collidePolygonPolygon(const PolygonShape& a, const PolygonShape& b, ContactData& out);

struct AxisResult {
    float depth;
    std::uint32_t face;
};
// The face of A whose plane B reaches least deeply (largest signed distance).
AxisResult findAxisLeastPenetration(const PolygonShape& a, const PolygonShape& b);
// The face of the incident polygon most opposed to the reference face's
// normal, as two world points.
void findIncidentFace(const PolygonShape& reference, const PolygonShape& incident, std::uint32_t referenceIndex,
                      glm::vec2 out[2]);
// Clips the segment against the half-plane dot(n, p) <= c; returns how many
// points were kept (they replace the face's points in order).
int clipSegment(const glm::vec2& n, float c, glm::vec2 face[2]);

// ---- segment tests -----------------------------------------------------------------

// Segment p0 -> p1 against a circle. A negative length stands for |p1 - p0|.
// The normal of each kept crossing is the reversed segment direction and the
// depth is the part of the segment beyond the nearest crossing. A zero-length
// segment is refused after an assertion. Both segment tests refuse a segment
// with non-finite numbers (ends, length, or an overflowing difference) with an
// error line: no crossing.
void raycastCircle(const Circle& circle, const glm::vec2& p0, const glm::vec2& p1, ContactData& out, float length);
// Segment against a polygon's edges: up to two crossings; the normal is the
// world normal of the crossed edge nearest to p0.
void raycastPolygon(const PolygonShape& polygon, const glm::vec2& p0, const glm::vec2& p1, ContactData& out,
                    float length);

}  // namespace oska
