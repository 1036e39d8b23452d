#pragma once
// Where a collision's contact touches the other body, for effects and decals.

#include <glm/vec2.hpp>

#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collision_event.h"

namespace game {

// The first slot holds the point whenever the contact has one (each side of a
// collision gets its own copy with the first slot filled); without a point the
// body's position, or else the entity's own, stands in. The point is moved out
// of the overlap along the contact normal.
inline glm::vec2 contactPoint(const oska::CollisionEvent& event, oska::Entity& self) {
    glm::vec2 point;
    if (event.contact.contactCount >= 1) {
        point = event.contact.contacts[0];
    } else if (event.self) {
        point = event.self->position;
    } else {
        point = glm::vec2(self.transform().worldPosition());
    }
    return point - event.contact.penetration * event.contact.normal;
}

}  // namespace game
