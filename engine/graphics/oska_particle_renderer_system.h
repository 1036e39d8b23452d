#pragma once
// Simulates and draws every particle of the game on the main thread: the
// emitter components of the active area and one-shot effects spawned by
// naming a particle-effect file (*.pfx), in the world or on the screen.
//
// Each fixed step every emitter that is not culled grows or shrinks its set
// of live particles toward its cap, gives dead particles a new life, moves,
// ages, colours and animates them, and records them into the scene pass as
// one quad list (or as a mesh clipped by sprites).

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/core/oska_system.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class Camera;
class SpriteRendererSystem;

// The most particles a single emitter may hold (min with its max_particles).
// Written by the options screen: 2730, or 1365 at low quality.
extern std::uint32_t particleBudget;
constexpr std::uint32_t kDefaultParticleBudget = 2730;
constexpr std::uint32_t kLowParticleBudget = 1365;

// Reseeds the particles' own process-wide generator (the RANLUX base
// generator, seeded once from the operating system's random device at first
// use); tests make runs repeatable this way.
void seedParticleRandom(std::uint32_t seed);
// a + u * (b - a) with u uniform in [0, 1); a > b is allowed.
float randomRange(float a, float b);

// One running one-shot effect.
struct ParticleEffectInstance {
    ParticleEmitterComponent emitter;
    glm::vec3 position{0.0f};  // where new particles are born; onStep may move it
    float duration = 0.0f;     // seconds of spawning left
    float delay = 0.0f;        // seconds before it starts
    std::function<void(ParticleEmitterComponent&, float)> onStep;  // before each step
    bool finishParticles = false;  // let the particles live out after the duration
};

// A collision ray of a particle (the area is the one being updated, null
// when an emitter is stepped on its own): from (x, y) along the unit direction for
// length units against the area's colliders in mask. True on a hit, with the
// distance along the ray and the surface normal.
struct ParticleRayHit {
    float distance = 0.0f;
    glm::vec2 normal{0.0f};
};
using ParticleRaycast =
    std::function<bool(Area* area, glm::vec2 from, glm::vec2 direction, float length, std::uint32_t mask,
                       ParticleRayHit& hit)>;

class ParticleRendererSystem final : public System {
public:
    ParticleRendererSystem();
    ~ParticleRendererSystem() override;

    const char* getName() const override { return "Particle System"; }
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onDeInitialize(Engine& engine) override;
    void onEditorUpdate(Engine& engine, Area& area) override;

    // One-shot effects read from the named .pfx file (cached after the first
    // read). The returned emitter may be changed before its first step; for an
    // unknown name it is a shared inert emitter that is never stepped.
    ParticleEmitterComponent& spawnEffect(const std::string& name, const glm::vec3& position, float duration,
                                          float delay, bool finishParticles);
    // The same in view units, drawn over the game.
    ParticleEmitterComponent& spawnScreenEffect(const std::string& name, const glm::vec3& position, float duration,
                                                float delay, bool finishParticles);
    ParticleEmitterComponent& enqueueParticleEffect(std::list<ParticleEffectInstance>& list, const std::string& name,
                                                    const glm::vec3& position, float duration, float delay,
                                                    bool finishParticles);
    // The running effect (world or screen) whose emitter this is, to move it
    // or give it a per-step callback; null for the inert emitter of an
    // unknown effect and for emitters that are not one-shot effects.
    ParticleEffectInstance* effectOf(const ParticleEmitterComponent& emitter);

    // ---- the per-emitter work ----------------------------------------------
    // One step and the drawing of one emitter at world position p, culled
    // against `camera` when one is given.
    void stepEmitter(ParticleEmitterComponent& emitter, const glm::vec3& p, float dt, const Camera* camera);
    // Grows or shrinks the live count toward the cap; true when it spawned.
    bool updateSpawnCount(ParticleEmitterComponent& emitter, float dt, float g) const;
    // The rectangle a particle of the emitter at p can reach in its life.
    static Rect2f emitterReach(const ParticleEmitterComponent& emitter, const glm::vec3& p);
    static bool isEmitterCulled(const Camera& camera, const ParticleEmitterComponent& emitter, const glm::vec3& p);
    // Steps the instances of a list: delay, spawning, finishing and removal.
    void stepEffects(std::list<ParticleEffectInstance>& list, float dt);

    // Particle collisions ask this; without one no particle ever hits anything.
    void setRaycast(ParticleRaycast raycast) { m_raycast = std::move(raycast); }

    // The drawing angle of a particle: its rotation, turned by its velocity
    // when the emitter rotates with direction.
    static float drawingAngle(const ParticleEmitterComponent& emitter, const Particle& particle);
    // The particle's four corners and corner texture coordinates.
    static void particleQuad(const ParticleEmitterComponent& emitter, const Particle& particle, glm::vec3 positions[4],
                             glm::vec2 uvs[4]);

    std::map<std::string, ParticleEmitterComponent> effectCache;
    std::list<ParticleEffectInstance> worldEffects;
    std::list<ParticleEffectInstance> screenEffects;
    std::uint32_t numParticles = 0;
    std::uint32_t numCulledEmitters = 0;
    bool highQuality = true;  // particle collisions run only when set
    std::uint64_t maskedParticleVertexCount = 0;

    // The emitter handed out for unknown effects.
    ParticleEmitterComponent& inertEmitter() { return m_inert; }

private:
    // The inert emitter, reset to the defaults.
    ParticleEmitterComponent& inert();
    void stepParticle(ParticleEmitterComponent& emitter, Particle& particle, std::size_t slot, const glm::vec3& p,
                      float dt, float theta, const glm::vec2& turnedDirection, const glm::vec2& halfExtents);
    void collide(ParticleEmitterComponent& emitter, Particle& particle, const glm::vec3& p, float dt);
    void drawNormal(ParticleEmitterComponent& emitter, const glm::vec3& p, std::size_t count);
    void drawMasked(ParticleEmitterComponent& emitter, const glm::vec3& p, std::size_t count);

    ParticleEmitterComponent m_inert;
    ParticleRaycast m_raycast;
    Engine* m_engine = nullptr;
    Area* m_area = nullptr;
};

}  // namespace oska
