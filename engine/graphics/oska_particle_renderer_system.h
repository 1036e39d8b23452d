#pragma once
// Simulates and draws particles.

#include "engine/core/oska_system.h"

namespace oska {

class ParticleRendererSystem final : public System {
public:
    const char* getName() const override { return "Particle System"; }
};

}  // namespace oska
