#pragma once
// A particle emitter.

namespace oska {

class Entity;

class ParticleEmitterComponent {
public:
    static constexpr int kComponentIndex = 7;
};

}  // namespace oska
