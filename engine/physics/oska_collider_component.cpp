#include "engine/physics/oska_collider_component.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include <limits>
#include <string>

#include "engine/asset_io/oska_asset_source.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kMinEdgeLengthSquared = 1e-10f;
constexpr float kMinArea = 1e-10f;
std::atomic<std::uint64_t> g_boundsChanges{0};

float cross(const glm::vec2& a, const glm::vec2& b) { return a.x * b.y - a.y * b.x; }
float lengthSquared(const glm::vec2& v) { return v.x * v.x + v.y * v.y; }
float inverseOrZero(float v) { return v != 0.0f ? 1.0f / v : 0.0f; }

// Radius refusals are reported where the radius was read from, when that
// is a file (see reportContentMistake); all under setRadius's name.
constexpr const char* kRadiusFunction = "oska::ColliderComponent::setRadius";
}  // namespace

ColliderRotation ColliderRotation::fromAngle(float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return ColliderRotation{c, -s, s, c};
}

ColliderComponent::ColliderComponent(ColliderType shape) : type(shape) {
    // A new collider has the bounds of its default circle, whatever its kind;
    // no mass is computed until a shape or a density is set.
    const float r = circle_radius + kBoundsPadding;
    bounds = Rect2f(-r, -r, r, r);
}

namespace {
// How far from the origin, relative to a polygon's size, its centroid may be
// found when the polygon is on it: the sums above round a few times per
// vertex.
constexpr float kCentredWithinRounding = 1e-5f;
}  // namespace

bool ColliderComponent::massFor(float newDensity, const glm::vec2* vertices, std::size_t count, MassProperties& out,
                                bool moveOntoCentroid) const {
    out.centroid = glm::vec2(0.0f);
    out.moveVertices = false;
    if (type == ColliderType::Circle) {
        const float r = circle_radius;
        out.mass = r * kPi * r * newDensity;
        out.inertia = out.mass * r * r;
    } else {
        float area = 0.0f;
        glm::vec2 centroid(0.0f);
        float moment = 0.0f;
        float extent = 0.0f;
        for (std::size_t i = 0; i < count; ++i) {
            const glm::vec2 p1 = vertices[i];
            extent = std::max({extent, std::fabs(p1.x), std::fabs(p1.y)});
            const glm::vec2 p2 = vertices[(i + 1) % count];
            const float d = cross(p1, p2);
            area += d * 0.5f;
            centroid += (d / 6.0f) * (p1 + p2);
            moment += (d / 12.0f) *
                      (p1.x * p1.x + p1.x * p2.x + p2.x * p2.x + p1.y * p1.y + p1.y * p2.y + p2.y * p2.y);
        }
        // Without area there is no centroid to move to (and nothing weighs).
        // A polygon already on its centroid (read back from a save) is not
        // moved by what is left of rounding: a save, a read and a save give
        // the same vertices.
        if (area != 0.0f) {
            out.centroid = centroid / area;
            const float offCentre = std::max(std::fabs(out.centroid.x), std::fabs(out.centroid.y));
            out.moveVertices = moveOntoCentroid && !(offCentre <= extent * kCentredWithinRounding);
        }
        out.mass = newDensity * area;
        out.inertia = newDensity * moment;
    }
    out.invMass = inverseOrZero(out.mass);
    out.invInertia = inverseOrZero(out.inertia);
    return std::isfinite(newDensity) && std::isfinite(out.mass) && std::isfinite(out.inertia) &&
           std::isfinite(out.invMass) && std::isfinite(out.invInertia) && isFiniteVec2(out.centroid);
}

void ColliderComponent::applyMass(float newDensity, const MassProperties& m) {
    density = newDensity;
    if (type == ColliderType::Polygon) {
        polygon_vertices.resize(vertexCount);
        if (m.moveVertices) {
            for (glm::vec2& v : polygon_vertices) v -= m.centroid;
        }
    }
    mass = m.mass;
    inertia = m.inertia;
    invMass = m.invMass;
    invInertia = m.invInertia;
}

// The polygon's first vertexCount vertices, missing ones counting as the origin.
std::vector<glm::vec2> ColliderComponent::hullVertices() const {
    std::vector<glm::vec2> vertices(polygon_vertices);
    vertices.resize(vertexCount);
    return vertices;
}

void ColliderComponent::computeMass(float newDensity) {
    MassProperties m;
    std::vector<glm::vec2> vertices;
    if (type == ColliderType::Polygon) vertices = hullVertices();
    if (!massFor(newDensity, vertices.data(), vertices.size(), m, !vertices_in_place)) {
        reportContentMistake("oska::ColliderComponent::computeMass", __LINE__,
                             "the density %g gives no finite mass; it is ignored.", newDensity);
        return;
    }
    applyMass(newDensity, m);
}

std::string ColliderComponent::radiusRefusal(double radius, const std::string& written) {
    // A negative radius weighs as much as its positive one but gives inverted
    // bounds, which nothing touches; a zero radius weighs nothing.
    const char* says = nullptr;
    if (!std::isfinite(radius)) {
        says = "is not a finite number";
    } else if (!(radius > 0.0)) {
        says = "is not positive";
    } else if (radius < static_cast<double>(std::numeric_limits<float>::min())) {
        // Below the smallest normal float the circle's area rounds to
        // nothing: it would weigh nothing, as a zero radius does.
        says = "is too small";
    } else if (radius > static_cast<double>(std::numeric_limits<float>::max())) {
        says = "is too large";
    } else {
        return {};
    }
    return "a radius of " + written + " " + says + "; it is ignored.";
}

bool ColliderComponent::acceptsRadius(float radius) {
    const std::string refusal = radiusRefusal(radius, numberAsWritten(radius));
    if (refusal.empty()) return true;
    reportContentMistake(kRadiusFunction, __LINE__, "%s", refusal.c_str());
    return false;
}

void ColliderComponent::readRadius(ColliderComponent& collider, const JsonValue& json) {
    if (json.isNumber()) {
        // A number a float cannot hold would reach setRadius as an infinity
        // or as 0 (-1e-50 as minus zero): it is named as it was written,
        // judged by its own value.
        const double number = json.getNumber();
        const std::string refusal = radiusRefusal(number, numberAsWritten(number));
        if (!refusal.empty()) {
            reportContentMistake(kRadiusFunction, __LINE__, "%s", refusal.c_str());
            return;
        }
        collider.setRadius(json_detail::toFloat(number));
        return;
    }
    if (json.isString()) {
        // As written, quoted: a NUL byte in it neither cuts nor ends the line.
        reportContentMistake(kRadiusFunction, __LINE__, "a radius of %s is text, not a number; it is ignored.",
                             jsonValueAsWritten(json).c_str());
        return;
    }
    const char* what = json.isBool() ? (json.getBool() ? "true" : "false")
                       : json.isNull() ? "null"
                       : json.isArray() ? "an array"
                                        : "an object";
    reportContentMistake(kRadiusFunction, __LINE__, "a radius of %s is not a number; it is ignored.", what);
}

void ColliderComponent::setRadius(float radius) {
    if (!acceptsRadius(radius)) return;
    const float previous = circle_radius;
    circle_radius = radius;
    MassProperties m;
    std::vector<glm::vec2> vertices;
    if (type == ColliderType::Polygon) vertices = hullVertices();
    if (!massFor(density, vertices.data(), vertices.size(), m, !vertices_in_place)) {
        circle_radius = previous;
        reportContentMistake(kRadiusFunction, __LINE__,
                             "the radius %g gives no finite mass with the density %g; it is ignored.", radius, density);
        return;
    }
    applyMass(density, m);
    computeBounds();
}

bool ColliderComponent::setBox(float width, float height) {
    const glm::vec2 points[4] = {{0.0f, 0.0f}, {width, 0.0f}, {width, height}, {0.0f, height}};
    if (!buildPolygon(points, 4, true)) return false;
    vertices_in_place = false;
    return true;
}

bool ColliderComponent::setPolygon(const std::vector<glm::vec2>& points) {
    if (points.size() < 3) return false;
    if (!OSKA_ASSERT(points.size() <= kMaxPolygonVertices, "You want too much from this engine, use less vertices plz")) {
        return false;
    }
    return setPolygon(points.data(), static_cast<std::uint16_t>(points.size()));
}

bool ColliderComponent::setPolygonInPlace(const std::vector<glm::vec2>& points) {
    if (points.size() < 3) return false;
    if (!OSKA_ASSERT(points.size() <= kMaxPolygonVertices, "You want too much from this engine, use less vertices plz")) {
        return false;
    }
    return buildPolygon(points.data(), static_cast<std::uint16_t>(points.size()), false);
}

bool ColliderComponent::setPolygon(const glm::vec2* points, std::uint16_t count) {
    return buildPolygon(points, count, !vertices_in_place);
}

bool ColliderComponent::buildPolygon(const glm::vec2* points, std::uint16_t count, bool moveOntoCentroid) {
    if (count < 3 || points == nullptr) return false;
    if (!OSKA_ASSERT(count <= kMaxPolygonVertices, "You want too much from this engine, use less vertices plz")) {
        return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        if (!isFiniteVec2(points[i])) {
            reportContentMistake("oska::ColliderComponent::buildPolygon", __LINE__,
                                 "the polygon's point %u (%g, %g) is not finite; the polygon is ignored.", unsigned(i),
                                 points[i].x, points[i].y);
            return false;
        }
    }

    // Gift wrapping from the right-most point (the lower of equal ones). The
    // hull and its normals are built aside, so a refused polygon leaves the
    // collider as it was.
    std::uint16_t start = 0;
    for (std::uint16_t i = 1; i < count; ++i) {
        if (points[i].x > points[start].x || (points[i].x == points[start].x && points[i].y < points[start].y)) {
            start = i;
        }
    }
    std::array<glm::vec2, kMaxPolygonVertices> hull;
    std::uint32_t hullCount = 0;
    std::uint16_t current = start;
    for (;;) {
        // A proper hull visits each point at most once; more means duplicate
        // points kept the walk from closing.
        if (hullCount == count) return false;
        hull[hullCount++] = points[current];
        std::uint16_t candidate = 0;
        for (std::uint16_t i = 1; i < count; ++i) {
            if (candidate == current) {
                candidate = i;
                continue;
            }
            const glm::vec2 e1 = points[candidate] - points[current];
            const glm::vec2 e2 = points[i] - points[current];
            const float c = cross(e1, e2);
            if (c < 0.0f || (c == 0.0f && lengthSquared(e2) > lengthSquared(e1))) candidate = i;
        }
        current = candidate;
        if (current == start) break;
    }
    if (hullCount < 3) return false;

    std::array<glm::vec2, kMaxPolygonVertices> normals;
    float twiceArea = 0.0f;
    for (std::uint32_t i = 0; i < hullCount; ++i) {
        const glm::vec2 a = hull[i];
        const glm::vec2 b = hull[(i + 1) % hullCount];
        const glm::vec2 e = b - a;
        const float len2 = lengthSquared(e);
        if (!(len2 > kMinEdgeLengthSquared)) return false;
        normals[i] = glm::vec2(e.y, -e.x) / std::sqrt(len2);
        twiceArea += cross(a, b);
    }
    // Collinear points wrap to a flat hull that has no mass to speak of.
    if (!(std::fabs(twiceArea) * 0.5f > kMinArea)) return false;
    // Points far apart can still overflow the area or the inertia.
    MassProperties m;
    if (!massFor(density, hull.data(), hullCount, m, moveOntoCentroid)) {
        reportContentMistake("oska::ColliderComponent::buildPolygon", __LINE__,
                             "the polygon gives no finite mass with the density %g; it is ignored.", density);
        return false;
    }

    vertexCount = hullCount;
    polygon_vertices.assign(hull.begin(), hull.begin() + hullCount);
    polygon_normals.resize(count);
    std::copy(normals.begin(), normals.begin() + hullCount, polygon_normals.begin());
    applyMass(density, m);
    computeBounds();
    return true;
}

void ColliderComponent::setAngle(float radians) {
    if (!std::isfinite(radians)) {
        OSKA_ERROR("A non-finite angle (%g) is ignored.", radians);
        return;
    }
    if (type != ColliderType::Polygon || radians == angle) return;
    rotation = ColliderRotation::fromAngle(radians);
    angle = radians;
    computeBounds();
}

std::uint64_t ColliderComponent::boundsChanges() { return g_boundsChanges.load(std::memory_order_relaxed); }

void ColliderComponent::computeBounds() {
    g_boundsChanges.fetch_add(1, std::memory_order_relaxed);
    if (type == ColliderType::Circle) {
        const float r = circle_radius + kBoundsPadding;
        bounds = Rect2f(-r, -r, r, r);
        return;
    }
    Rect2f box(0.0f, 0.0f, 0.0f, 0.0f);
    const std::size_t n = std::min<std::size_t>(vertexCount, polygon_vertices.size());
    for (std::size_t i = 0; i < n; ++i) box.expand(rotation.apply(polygon_vertices[i]));
    bounds = Rect2f(box.x0 - kBoundsPadding, box.y0 - kBoundsPadding, box.x1 + kBoundsPadding,
                    box.y1 + kBoundsPadding);
}

bool ColliderComponent::isFinite() const {
    for (float v : {inertia, invInertia, mass, invMass, circle_radius, rotation.m00, rotation.m01, rotation.m10,
                    rotation.m11, bounds.x0, bounds.y0, bounds.x1, bounds.y1}) {
        if (!std::isfinite(v)) return false;
    }
    if (type == ColliderType::Polygon) {
        const std::size_t n = std::min<std::size_t>({vertexCount, polygon_vertices.size(), polygon_normals.size()});
        for (std::size_t i = 0; i < n; ++i) {
            if (!isFiniteVec2(polygon_vertices[i]) || !isFiniteVec2(polygon_normals[i])) return false;
        }
    }
    return true;
}

ColliderComponent* getStaticCollider() {
    static ColliderComponent staticCollider(ColliderType::Circle);
    return &staticCollider;
}

}  // namespace oska
