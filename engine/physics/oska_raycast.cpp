/*
 * Finds the nearest body a segment meets by going through the pool once and shortening the segment
 * at each hit. Bodies come in pool order, not by distance, so a later hit replaces an earlier one:
 * whatever still touches the shortened segment is at least as near. Each body passes a mask check,
 * then a box check, and only then the exact circle or polygon cast.
 */
#include <algorithm>
#include <cmath>

#include "engine/asset_io/oska_area.h"
#include "engine/collision/oska_collision_utils.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_ray.h"
#include "engine/physics/oska_rigid_body_component.h"

namespace oska {

Entity* Area::raycast(Ray& ray, float* outDistance, ContactData* outHit) {
    // A non-finite ray (or one whose far end is beyond the float range) has no
    // segment to test: it hits nothing, and neither output is touched.
    if (!isFiniteVec2(ray.origin) || !isFiniteVec2(ray.direction) || !std::isfinite(ray.length) ||
        !isFiniteVec2(ray.origin + ray.direction * ray.length)) {
        OSKA_ERROR("A ray with non-finite numbers (from (%g, %g) along (%g, %g) for %g) hits nothing.", ray.origin.x,
                   ray.origin.y, ray.direction.x, ray.direction.y, ray.length);
        return nullptr;
    }
    float len = ray.length;
    Entity* hit = nullptr;
    ContactData record;
    // Kept apart from record, which every later cast may overwrite, even one that misses.
    ContactData accepted;
    bool segmentReady = false;
    glm::vec2 end(0.0f), boxMin(0.0f), boxMax(0.0f);

    for (auto& element : activeComponents.pool<RigidBodyComponent>()) {
        RigidBodyComponent& body = element.value;
        const ColliderComponent* collider = body.colliderLink();
        if (!collider || (body.collide_family & ray.mask) == 0) continue;
        // Rebuilt only after a hit has changed len; between hits the same end and box serve every
        // body.
        if (!segmentReady) {
            end = ray.origin + ray.direction * len;
            boxMin = glm::min(ray.origin, end);
            boxMax = glm::max(ray.origin, end);
            segmentReady = true;
        }
        // The collider's own box around the body.
        const Rect2f& b = collider->bounds;
        if (!boxesOverlap(boxMin, boxMax, body.position + glm::vec2(b.x0, b.y0), body.position + glm::vec2(b.x1, b.y1))) {
            continue;
        }
        if (collider->type == ColliderType::Circle) {
            raycastCircle(Circle{body.position, collider->circle_radius}, ray.origin, end, record, -1.0f);
            // Only the circle cast's normal is turned round; the polygon's is passed on as it
            // comes.
            record.normal = -record.normal;
        } else if (collider->type == ColliderType::Polygon) {
            // Borrows the collider's arrays without copying them, so the shape must not outlive
            // this pass.
            PolygonShape shape;
            shape.position = body.position;
            shape.vertices = collider->polygon_vertices.data();
            shape.normals = collider->polygon_normals.data();
            shape.rotation = collider->rotation;
            // The smallest of the three counts keeps the cast inside both arrays: 6 vertices with
            // 4 normals give 4.
            shape.count = static_cast<std::uint16_t>(std::min<std::size_t>(
                {collider->vertexCount, collider->polygon_vertices.size(), collider->polygon_normals.size()}));
            raycastPolygon(shape, ray.origin, end, record, -1.0f);
        } else {
            OSKA_ASSERT(false, "Unknown collider type.");
            continue;
        }
        if (record.contactCount == 0) continue;
        // Here penetration is the part of the segment beyond the hit. With len 10 and a hit at 4
        // it is 6, so len becomes 4, both the hit's distance and the next segment's length. This
        // needs a unit direction.
        len -= record.penetration;
        hit = body.owner();
        if (outDistance) *outDistance = len;
        accepted = record;
        segmentReady = false;
        // A hit at the very start: nothing can be nearer, and an empty segment
        // is no segment to test.
        if (!(len > 0.0f)) break;
    }
    if (outHit && hit) *outHit = accepted;
    return hit;
}

}  // namespace oska
