#pragma once
// Where a transform stands in the world when it goes under another parent:
// the local values that keep it there.

#include <glm/vec3.hpp>

namespace oska {
class Transform;
}

namespace editor {

// A transform's own values, as the Inspector shows them and a file holds
// them.
struct LocalValues {
    glm::vec3 origin{0.0f};
    glm::vec3 position{0.0f};
    glm::vec3 rotation{0.0f};  // radians
    glm::vec3 scale{1.0f};

    static LocalValues of(const oska::Transform& transform);
    // Sets them all (the world values follow).
    void applyTo(oska::Transform& transform) const;
    bool operator==(const LocalValues&) const = default;
};

// The values that keep `transform` where it stands in the world once it
// hangs under `parent` (null: once it is a root): its world position
// exactly, and its rotation and scale as its world matrix draws them. The
// origin stays as it is; it is the pivot of the transform's own rotation
// and scale, in its parent's units, so under a parent turned or scaled
// otherwise than the old one a non-zero origin lands elsewhere around the
// kept position. Where a non-uniform scale under a rotation shears what the
// transform draws, no rotation and scale draw it exactly: those nearest are
// given (the rotation about z whose axes the sheared ones lie closest to,
// and the scale along them). The scale keeps the signs of the transform's
// own where it can (a mirrored entity stays mirrored the same way), and the
// rotation is the turn nearest to the one the engine's sum of rotations
// along the chain gives. False, with `out` untouched, when no values can:
// the parent's world matrix is not finite or scales something to nothing.
bool valuesKeepingWorld(const oska::Transform& transform, const oska::Transform* parent, LocalValues& out);

}  // namespace editor
