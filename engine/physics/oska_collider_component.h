#pragma once
// Collision shape of an entity: a circle or a convex polygon of at most 64
// vertices, with the mass and rotational inertia its density gives it.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/graphics/oska_rect.h"

namespace oska {

class Entity;
class JsonValue;

// Both components are finite numbers (neither NaN nor infinite).
inline bool isFiniteVec2(const glm::vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

enum class ColliderType : std::int32_t {
    Polygon = 0,
    Circle = 1,
};
inline constexpr const char* kColliderTypeNames[] = {"Polygon", "Circle"};

// A 2 x 2 rotation: world = (m00 x + m01 y, m10 x + m11 y).
struct ColliderRotation {
    float m00 = 1.0f;
    float m01 = 0.0f;
    float m10 = 0.0f;
    float m11 = 1.0f;

    static ColliderRotation fromAngle(float radians);
    glm::vec2 apply(const glm::vec2& p) const { return {m00 * p.x + m01 * p.y, m10 * p.x + m11 * p.y}; }
    // The inverse (transposed) rotation.
    glm::vec2 applyInverse(const glm::vec2& d) const { return {m00 * d.x + m10 * d.y, m01 * d.x + m11 * d.y}; }
};

class ColliderComponent {
public:
    static constexpr int kComponentIndex = 8;
    static constexpr std::uint32_t kMaxPolygonVertices = 64;
    static constexpr float kBoundsPadding = 0.00001f;

    explicit ColliderComponent(ColliderType shape = ColliderType::Circle);

    ColliderType type;
    bool is_trigger = false;          // reports contacts, never resolved
    float inertia = 0.0f;
    float invInertia = 0.0f;          // 0 when inertia is 0
    float mass = 0.0f;
    float invMass = 0.0f;             // 0 when mass is 0
    float circle_radius = 0.2f;
    ColliderRotation rotation;        // orientation of a polygon
    std::vector<glm::vec2> polygon_vertices;  // hull, counter-clockwise, centred on the centroid (see below)
    std::vector<glm::vec2> polygon_normals;   // unit outward edge normals
    std::uint32_t vertexCount = 0;
    float density = 1.0f;
    float angle = 0.0f;               // the angle rotation was built from
    Rect2f bounds{};                  // local bounding box, relative to the body position
    // A polygon drawn by hand (its vertices dragged in the editor) stays
    // where it was drawn, relative to the body: while this is set, building
    // the polygon and computing its mass leave the vertices where they are
    // instead of moving them onto their centroid. Saved only when set, so
    // files without it read as they always did.
    bool vertices_in_place = false;
    // Whether the collider is a polygon kept where it was drawn (what saving
    // the flag depends on).
    bool verticesInPlace() const { return vertices_in_place && type == ColliderType::Polygon; }

    // Stores the density and recomputes mass, inertia and their inverses from
    // the shape kind (circle: pi r^2 density and m r^2; polygon: from a
    // triangle fan, moving the vertices onto their centroid unless
    // vertices_in_place is set). A density that
    // gives no finite mass, inertia or inverse (non-finite, or far too large
    // or small) is refused with an error line and changes nothing.
    void computeMass(float newDensity);
    // Stores the radius, recomputes the mass with the stored density and the
    // bounds. A radius that is not a positive finite number is refused with
    // an error line, as is one without a finite mass (like computeMass); the
    // collider then stays as it was.
    void setRadius(float radius);
    // Whether setRadius takes this radius for its size: a positive finite
    // number. Logs the error line of a refused one.
    static bool acceptsRadius(float radius);
    // Why a radius is refused, judged by the number as given (before it
    // becomes a float: 1e-50 is too small, not 0; 1e39 too large, not an
    // infinity), written as `written`: "a radius of 1e-50 is too small; it is
    // ignored."; empty when it is taken. Scripts, which assign the radius
    // directly, are held to the same rule.
    static std::string radiusRefusal(double radius, const std::string& written);
    // The radius as a level or prefab file gives it: a number goes to
    // setRadius; anything else (text such as "nan", true, null) is refused
    // with an error line that names it as written, and the radius stays.
    static void readRadius(ColliderComponent& collider, const JsonValue& json);
    // The polygon (0, 0), (width, 0), (width, height), (0, height), moved
    // onto its centroid: a box centred on the body. It clears
    // vertices_in_place (kept as it was when the box is refused).
    bool setBox(float width, float height);
    // Builds the convex hull of the points, its edge normals, mass and bounds;
    // the hull is moved onto its centroid unless vertices_in_place is set.
    // False, leaving the collider exactly as it was, for fewer than 3 points,
    // more than 64 (after an assertion), points that make no proper hull
    // (duplicate hull points, all collinear), and, with an error line,
    // non-finite points or a hull without a finite mass.
    bool setPolygon(const glm::vec2* points, std::uint16_t count);
    bool setPolygon(const std::vector<glm::vec2>& points);
    // setPolygon keeping the hull where the points are, whatever
    // vertices_in_place says (it is left as it is).
    bool setPolygonInPlace(const std::vector<glm::vec2>& points);
    // setPolygon for callers that store a member through a setter (JSON,
    // scripts); a refused polygon leaves the collider as it was.
    void setPolygonVertices(const std::vector<glm::vec2>& points) { setPolygon(points); }
    // Polygons only, and only for a new angle: rebuilds the rotation and the
    // bounds. A non-finite angle is refused with an error line.
    void setAngle(float radians);
    void computeBounds();
    // Advances whenever any collider's bounds are recomputed (a shape, radius
    // or angle changed): lets the physics step notice that a collision hook
    // changed a box its pair search already sorted.
    static std::uint64_t boundsChanges();
    // Every number the physics step and the raycasts read is finite. Members
    // written directly (scripts assign some of them without the setters) can
    // break this; the physics step then leaves the body out.
    bool isFinite() const;

private:
    struct MassProperties {
        float mass, inertia, invMass, invInertia;
        glm::vec2 centroid;  // the polygon's, to move its vertices onto
        bool moveVertices;
    };
    // The mass the density gives this shape with the given polygon vertices
    // (ignored for a circle); false when any of it is not finite.
    bool massFor(float newDensity, const glm::vec2* vertices, std::size_t count, MassProperties& out,
                 bool moveOntoCentroid) const;
    bool buildPolygon(const glm::vec2* points, std::uint16_t count, bool moveOntoCentroid);
    void applyMass(float newDensity, const MassProperties& m);
    std::vector<glm::vec2> hullVertices() const;
};

// The shared collider of bodies whose entity has none: a circle with no mass.
ColliderComponent* getStaticCollider();

}  // namespace oska
