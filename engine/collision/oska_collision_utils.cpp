/*
 * Computes where circles, convex polygons and segments meet and writes the answer into a
 * ContactData the caller owns. Callers must read contactCount first: when it is zero, the normal,
 * points and depth may be left over from an earlier call or half written. Two polygons are tested
 * by findAxisLeastPenetration in both directions, then findIncidentFace picks the opposing edge
 * and clipSegment trims it to the reference face. The code relies on normals[i] belonging to the
 * edge from vertex i to the next, with the last edge closing back to vertex 0. Nothing is kept
 * between calls.
 */
#include "engine/collision/oska_collision_utils.h"

#include <cmath>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

constexpr float kLowest = -3.4028235e38f;
constexpr float kEpsilon = 0.00001f;

// A zero vector comes back unchanged, which avoids dividing by zero; callers then get a zero
// normal, not a unit one.
glm::vec2 normalise(const glm::vec2& v) {
    const float len2 = lengthSquared(v);
    if (len2 == 0.0f) return v;
    return v * (1.0f / std::sqrt(len2));
}

// Both ends, their difference and the length given (a negative one stands for
// the distance) are finite.
bool isFiniteSegment(const glm::vec2& p0, const glm::vec2& p1, float length) {
    return isFiniteVec2(p0) && isFiniteVec2(p1) && isFiniteVec2(p1 - p0) && std::isfinite(length);
}

// Rotation comes before translation, and the index is not wrapped, so callers turn count into 0
// themselves.
glm::vec2 worldVertex(const PolygonShape& p, std::uint32_t i) { return p.rotation.apply(p.vertices[i]) + p.position; }

}  // namespace

bool Circle::intersects(const Circle& other) const {
    const float r = radius + other.radius;
    return r * r >= lengthSquared(other.centre - centre);
}

// The zero-radius circle turns the overlap test into a point-in-circle test. Angles are compared
// as plain numbers: with start 3 and arc 1, a point at angle -3 is outside, although 3.28 is the
// same direction.
bool Circle::sectorContains(float startAngle, float arc, const glm::vec2& point) const {
    if (!intersects(Circle{point, 0.0f})) return false;
    const glm::vec2 d = point - centre;
    const float angle = std::atan2(d.y, d.x);
    return startAngle <= angle && angle <= startAngle + arc;
}

void collideCircleCircle(const Circle& a, const Circle& b, ContactData& out) {
    const glm::vec2 d = b.centre - a.centre;
    const float r = a.radius + b.radius;
    const float dist2 = lengthSquared(d);
    // Touching circles give no contact here, whereas Circle::intersects counts them.
    if (dist2 >= r * r) {
        out.contactCount = 0;
        return;
    }
    out.contactCount = 1;
    const float dist = std::sqrt(dist2);
    // Coincident centres have no direction between them, so a fixed normal stands in and the
    // division by dist below is avoided.
    if (dist == 0.0f) {
        out.penetration = a.radius;
        out.normal = glm::vec2(1.0f, 0.0f);
        out.contacts[0] = a.centre;
        return;
    }
    // With radii 2 and 3 and centres 4 apart, the depth is 1 and the contact lies 2 from a's
    // centre, on its rim.
    out.penetration = r - dist;
    out.normal = d / dist;
    out.contacts[0] = a.centre + out.normal * a.radius;
}

void collideCirclePolygon(const Circle& a, const PolygonShape& b, ContactData& out) {
    out.contactCount = 0;
    if (b.count < 3 || !b.vertices || !b.normals) return;
    // Moving the centre into the polygon's local space once saves rotating each vertex and normal.
    const glm::vec2 q = b.rotation.applyInverse(a.centre - b.position);

    float separation = kLowest;
    std::uint32_t face = 0;
    for (std::uint32_t i = 0; i < b.count; ++i) {
        const float s = dot(b.normals[i], q - b.vertices[i]);
        // One face plane further away than the radius already separates the shapes. Otherwise the
        // face with the largest distance is kept, since the circle is nearest to leaving through
        // it.
        if (s > a.radius) return;
        if (s > separation) {
            separation = s;
            face = i;
        }
    }
    const glm::vec2 va = b.vertices[face];
    const glm::vec2 vb = b.vertices[face + 1 < b.count ? face + 1 : 0];

    if (separation < kEpsilon) {
        // The centre lies inside the polygon.
        out.contactCount = 1;
        // Face normals point out of the polygon, so the sign is turned to make the result run from
        // the circle to the polygon. The depth in this branch is the whole radius, however deep
        // the centre lies.
        out.normal = -b.rotation.apply(b.normals[face]);
        out.contacts[0] = out.normal * a.radius + a.centre;
        out.penetration = a.radius;
        return;
    }

    out.penetration = a.radius - separation;
    const float dot1 = dot(q - va, vb - va);
    const float dot2 = dot(q - vb, va - vb);
    // A dot product of zero or less means the centre lies beyond that end of the edge, so the
    // corner is nearest, not the face.
    if (dot1 <= 0.0f || dot2 <= 0.0f) {
        // Nearest to a corner.
        const glm::vec2 corner = dot1 <= 0.0f ? va : vb;
        if (lengthSquared(q - corner) > a.radius * a.radius) return;
        out.contactCount = 1;
        out.normal = normalise(b.rotation.apply(corner - q));
        out.contacts[0] = b.rotation.apply(corner) + b.position;
        return;
    }
    const glm::vec2 n = b.normals[face];
    if (dot(q - va, n) > a.radius) return;
    out.normal = -b.rotation.apply(n);
    out.contacts[0] = out.normal * a.radius + a.centre;
    out.contactCount = 1;
}

// Works in b's local space. For two boxes of half width 1 with centres 1.5 apart on x, a's right
// face lies at -0.5 and b's support point at -1, so the distance is -0.5. Negative means overlap;
// zero or more means this face separates the shapes.
AxisResult findAxisLeastPenetration(const PolygonShape& a, const PolygonShape& b) {
    AxisResult best{kLowest, 0};
    for (std::uint32_t i = 0; i < a.count; ++i) {
        const glm::vec2 n = b.rotation.applyInverse(a.rotation.apply(a.normals[i]));
        // Support point of B along -n: the first vertex reaching furthest.
        float bestProjection = kLowest;
        glm::vec2 support(0.0f);
        for (std::uint32_t j = 0; j < b.count; ++j) {
            const float projection = dot(b.vertices[j], -n);
            if (projection > bestProjection) {
                bestProjection = projection;
                support = b.vertices[j];
            }
        }
        const glm::vec2 v = b.rotation.applyInverse(a.rotation.apply(a.vertices[i]) + a.position - b.position);
        const float d = dot(n, support - v);
        if (d > best.depth) {
            best.depth = d;
            best.face = i;
        }
    }
    return best;
}

void findIncidentFace(const PolygonShape& reference, const PolygonShape& incident, std::uint32_t referenceIndex,
                      glm::vec2 out[2]) {
    const glm::vec2 n = incident.rotation.applyInverse(reference.rotation.apply(reference.normals[referenceIndex]));
    std::uint32_t face = 0;
    float minDot = 3.4028235e38f;
    for (std::uint32_t i = 0; i < incident.count; ++i) {
        const float d = dot(n, incident.normals[i]);
        if (d < minDot) {
            minDot = d;
            face = i;
        }
    }
    out[0] = worldVertex(incident, face);
    out[1] = worldVertex(incident, face + 1 < incident.count ? face + 1 : 0);
}

// Points on the plane are kept and give a zero product, so no crossing is added beside them. With
// distances 1 and -3, alpha is 0.25 and the result is face[1] followed by the crossing, which
// reverses the order.
int clipSegment(const glm::vec2& n, float c, glm::vec2 face[2]) {
    glm::vec2 kept[2] = {face[0], face[1]};
    int count = 0;
    const float d1 = dot(n, face[0]) - c;
    const float d2 = dot(n, face[1]) - c;
    if (d1 <= 0.0f) kept[count++] = face[0];
    if (d2 <= 0.0f) kept[count++] = face[1];
    if (d1 * d2 < 0.0f && count < 2) {
        const float alpha = d1 / (d1 - d2);
        kept[count++] = face[0] + alpha * (face[1] - face[0]);
    }
    // Slots not refilled keep their old points.
    for (int i = 0; i < count; ++i) face[i] = kept[i];
    return count;
}

void collidePolygonPolygon(const PolygonShape& a, const PolygonShape& b, ContactData& out) {
    out.contactCount = 0;
    if (a.count < 3 || b.count < 3) return;
    const AxisResult axisA = findAxisLeastPenetration(a, b);
    // A single separating face is enough to stop, and touching polygons also end here.
    if (axisA.depth >= 0.0f) return;
    const AxisResult axisB = findAxisLeastPenetration(b, a);
    if (axisB.depth >= 0.0f) return;

    // Both depths are negative here, so equal ones make b the reference: for -0.5 each, -0.5 >=
    // -0.475 - 0.005 is false.
    const bool flip = !biasGreaterThan(axisA.depth, axisB.depth);
    const PolygonShape& reference = flip ? b : a;
    const PolygonShape& incident = flip ? a : b;
    const std::uint32_t face = flip ? axisB.face : axisA.face;

    glm::vec2 incidentFace[2];
    findIncidentFace(reference, incident, face, incidentFace);

    const glm::vec2 va = worldVertex(reference, face);
    const glm::vec2 vb = worldVertex(reference, face + 1 < reference.count ? face + 1 : 0);
    const glm::vec2 side = normalise(vb - va);
    // This points outward only when the vertices run counter-clockwise with y up: an edge going
    // up, (0, 1), gives (1, 0).
    const glm::vec2 refNormal(side.y, -side.x);
    const float refC = dot(refNormal, va);
    const float negSide = -dot(side, va);
    const float posSide = dot(side, vb);

    // The two calls cut the incident edge to the strip between the reference face's ends; fewer
    // than two points left means no contact.
    if (clipSegment(-side, negSide, incidentFace) < 2) return;
    if (clipSegment(side, posSide, incidentFace) < 2) return;

    out.normal = flip ? -refNormal : refNormal;
    std::uint32_t stored = 0;
    float depth = 0.0f;
    for (const glm::vec2& point : incidentFace) {
        const float separation = dot(refNormal, point) - refC;
        // Only points on or behind the reference face count, and the depth is their mean: 0.2 and
        // 0.4 give 0.3.
        if (separation <= 0.0f) {
            out.contacts[stored++] = point;
            depth += -separation;
        }
    }
    out.contactCount = stored;
    out.penetration = stored ? depth / static_cast<float>(stored) : 0.0f;
}

void raycastCircle(const Circle& circle, const glm::vec2& p0, const glm::vec2& p1, ContactData& out, float length) {
    out.contactCount = 0;
    if (!isFiniteSegment(p0, p1, length)) {
        OSKA_ERROR("A segment with non-finite numbers (%g, %g) -> (%g, %g), length %g, crosses nothing.", p0.x, p0.y,
                   p1.x, p1.y, length);
        return;
    }
    if (length == 0.0f || p1 == p0) {
        assertHandler("engine/collision/oska_collision_utils", 40, "Collision check on zero length line");
        return;
    }
    out.penetration = 0.0f;
    const glm::vec2 d = p1 - p0;
    const glm::vec2 m = circle.centre - p0;
    if (length < 0.0f) length = std::sqrt(lengthSquared(d));
    // Signed distance of the centre from the line. For (0, 0) to (10, 0) and a circle at (5, 3) of
    // radius 5 it is 3, so h is 4, the crossings lie at 1 and 9, and the depth is 10 - 1 = 9. A
    // length passed in must equal the real distance, or dir is not a unit vector.
    const float perp = cross(d, m) / length;
    if (std::fabs(perp) > circle.radius) return;
    const glm::vec2 dir = d / length;
    const float proj = dot(m, dir);
    const float h = std::sqrt(std::fmax(circle.radius * circle.radius - perp * perp, 0.0f));
    const float roots[2] = {proj - h, proj + h};
    const int rootCount = perp == circle.radius ? 1 : 2;
    for (int i = 0; i < rootCount; ++i) {
        const float t = roots[i];
        // A segment starting inside the circle drops the crossing behind p0 and keeps only the
        // exit.
        if (t < 0.0f || t > length) continue;
        out.contacts[out.contactCount] = p0 + dir * t;
        out.normal = -dir;
        out.penetration = std::fmax(out.penetration, length - t);
        ++out.contactCount;
    }
}

void raycastPolygon(const PolygonShape& polygon, const glm::vec2& p0, const glm::vec2& p1, ContactData& out,
                    float length) {
    const glm::vec2 d = p1 - p0;
    if (length < 0.0f) length = std::sqrt(lengthSquared(d));
    out.contactCount = 0;
    out.penetration = 0.0f;
    if (!isFiniteSegment(p0, p1, length)) {
        OSKA_ERROR("A segment with non-finite numbers (%g, %g) -> (%g, %g), length %g, crosses nothing.", p0.x, p0.y,
                   p1.x, p1.y, length);
        return;
    }
    if (!polygon.vertices || !polygon.normals) return;
    for (std::uint32_t k = polygon.count; k-- > 0;) {
        const std::uint32_t next = k + 1 < polygon.count ? k + 1 : 0;
        const glm::vec2 vi = worldVertex(polygon, k);
        const glm::vec2 vn = worldVertex(polygon, next);
        const glm::vec2 e = vi - vn;
        const float denom = cross(d, e);
        // Parallel edges have no single crossing. A zero-length segment makes denom zero for each
        // edge, so it hits nothing.
        if (std::fabs(denom) <= kEpsilon) continue;
        const glm::vec2 w = vi - p0;
        // Solves p0 + t d = vi - u e, where t runs along the segment and u along the edge; both
        // must lie within 0 to 1.
        const float t = cross(w, e) / denom;
        const float u = cross(d, w) / denom;
        if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f) continue;
        const float depth = (1.0f - t) * length;
        if (depth > out.penetration) {
            out.penetration = depth;
            out.normal = polygon.rotation.apply(polygon.normals[k]);
        }
        out.contacts[out.contactCount++] = p0 + d * t;
        // The record holds two points, so the search must stop here. They are stored in edge order
        // from the last edge down, not by distance from p0.
        if (out.contactCount == 2) break;
    }
}

}  // namespace oska
