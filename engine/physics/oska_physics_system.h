#pragma once
// Moves rigid bodies, resolves contacts and reports collisions.

#include "engine/core/oska_system.h"

namespace oska {

class PhysicsSystem final : public System {
public:
    const char* getName() const override { return "PhysicsSys"; }
};

}  // namespace oska
