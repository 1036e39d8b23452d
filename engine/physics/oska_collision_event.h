#pragma once
// What a behaviour learns about a collision: its own body, the other body and
// the contact, with the normal pointing from its own body towards the other.

#include <cstdint>

#include "engine/collision/oska_collision_utils.h"

namespace oska {

class Behavior;
class RigidBodyComponent;

struct CollisionEvent {
    using Hook = void (Behavior::*)(const CollisionEvent&);

    RigidBodyComponent* self = nullptr;
    RigidBodyComponent* other = nullptr;
    ContactData contact;

    // The same contact seen from the other body: self and other swapped, the
    // normal reversed and, for two points, the points exchanged.
    CollisionEvent mirrored() const;

    // Calls the hook on every behaviour of self's owner whose flags hold `flag`
    // when other's family is one self collides against; then, when self's
    // family is one other collides against, the mirrored event goes to the
    // behaviours of other's owner. Hooks may add or remove bodies, components
    // and behaviours: the bodies are looked up again through their owners
    // before the second half, and a behaviour destroyed by an earlier hook is
    // not called.
    void dispatch(std::uint16_t flag, Hook hook) const;
};

}  // namespace oska
