/*
 * Moves and draws the particles of the area's emitter components and of effects spawned by name.
 * onFrameUpdate runs world effects and pooled emitters inside the scene pass, then screen effects
 * in a batch without a camera. For each emitter stepEmitter sizes the particle list, sends the
 * records through stepParticle for birth, ageing and motion, and passes them to drawNormal or
 * drawMasked. The engine and area are stored at the start of an update because culling, ray casts
 * and masked drawing read them further down. Spawned effects start from cached templates and stay
 * in their list until their duration runs out.
 */
#include "engine/graphics/oska_particle_renderer_system.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/asset_io/oska_content_shape.h"
#include "engine/asset_io/oska_file.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_masked_mesh.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/graphics/oska_texture.h"

namespace oska {

// Limits each emitter, not the sum of them: updateSpawnCount takes the smaller of this and the
// emitter's max_particles.
std::uint32_t particleBudget = kDefaultParticleBudget;

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;

// One engine serves all the random draws here, so a repeatable run needs the same seed and the
// same order of draws. It is seeded from the random device on first use.
std::ranlux24_base& generator() {
    static std::ranlux24_base engine{std::random_device{}()};
    return engine;
}

// The engine yields 24-bit integers, 0 to 16777215, so dividing by 2^24 gives values from 0 up to
// but not including 1.
float uniform01() { return static_cast<float>(generator()()) / 16777216.0f; }

// Turns from the x axis toward the y axis: (1, 0) turned by a quarter circle becomes (0, 1).
glm::vec2 turn(const glm::vec2& v, float theta) {
    const float c = std::cos(theta), s = std::sin(theta);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Per-axis drag factor applied to a velocity.
glm::vec2 dragFactor(const glm::vec2& velocity, float dt, float drag) {
    // Braking grows with speed: velocity 10, dt 0.1 and drag 0.5 give a factor of 0.5. The cap
    // keeps the factor above zero, so strong drag or a long step can't reverse the direction.
    return {1.0f - std::min(std::fabs(velocity.x) * dt * drag, 0.99999f),
            1.0f - std::min(std::fabs(velocity.y) * dt * drag, 0.99999f)};
}

// Speeds a particle up: toward the emitter's centre `p` in a vortex, along
// the acceleration otherwise.
void accelerate(const ParticleEmitterComponent& e, Particle& P, const glm::vec3& p, float dt) {
    if (e.motion == ParticleEmitterMotion::VORTEX) {
        const glm::vec3 toCentre = p - P.position;
        const float length2 = toCentre.x * toCentre.x + toCentre.y * toCentre.y + toCentre.z * toCentre.z;
        // A particle sitting on the centre has no direction to turn to.
        const glm::vec3 dir = length2 < 1e-12f ? glm::vec3(0.0f) : toCentre / std::sqrt(length2);
        // The direction points at the centre, so a positive acceleration pulls inward and a
        // negative one pushes outward.
        P.velocity += glm::vec2(e.acceleration.x * dir.x, e.acceleration.y * dir.y) * dt * dt;
    } else {
        P.velocity += e.acceleration * dt;
    }
}

// Scratch mesh of the masked drawing, reused every step.
MaskedMesh g_mesh;

}  // namespace

void seedParticleRandom(std::uint32_t seed) { generator().seed(seed); }
// The bounds may come in either order: 5 and 2 run from 5 down toward 2. Equal bounds return that
// value but still use up one draw.
float randomRange(float a, float b) { return a + uniform01() * (b - a); }

ParticleRendererSystem::ParticleRendererSystem() = default;

// Gives callers of a failed spawn something to write to. The object is in neither effect list, so
// it is not stepped or drawn, and the next failed spawn resets it for everyone still holding the
// reference.
ParticleEmitterComponent& ParticleRendererSystem::inert() {
    // Whatever the last caller wrote to it is forgotten.
    m_inert = ParticleEmitterComponent(100, ParticleEmitterSpawnShape::POINT, 1.0f, 2.0f, 0.0f);
    return m_inert;
}
ParticleRendererSystem::~ParticleRendererSystem() = default;

// ---- effects ---------------------------------------------------------------------

ParticleEmitterComponent& ParticleRendererSystem::spawnEffect(const std::string& name, const glm::vec3& position,
                                                              float duration, float delay, bool finishParticles) {
    return enqueueParticleEffect(worldEffects, name, position, duration, delay, finishParticles);
}

ParticleEmitterComponent& ParticleRendererSystem::spawnScreenEffect(const std::string& name, const glm::vec3& position,
                                                                    float duration, float delay, bool finishParticles) {
    return enqueueParticleEffect(screenEffects, name, position, duration, delay, finishParticles);
}

// Finds the template by name, loading it on first use, and appends an effect that starts from it.
// While the template stays cached its file is not read again, so later edits to the file don't
// show.
ParticleEmitterComponent& ParticleRendererSystem::enqueueParticleEffect(std::list<ParticleEffectInstance>& list,
                                                                        const std::string& name,
                                                                        const glm::vec3& position, float duration,
                                                                        float delay, bool finishParticles) {
    auto found = effectCache.find(name);
    if (found == effectCache.end()) {
        // A missing file leaves no cache entry, so the next spawn checks again and finds a file
        // added in the meantime.
        if (!fileExists(name.c_str())) {
            // A field naming it said so where it is named: not again at each spawn.
            Engine* engine = m_engine ? m_engine : getEngine();
            if (!engine || !engine->assets().saidMissingWhereNamed(name)) {
                log(LOG_WARNING, "oska::ParticleRendererSystem::enqueueParticleEffect", 139,
                    "Particle effect [%s] does not exist.", name.c_str());
            }
            return inert();
        }
        // The entry goes in before the file is read, filled with constructor defaults. If the
        // content turns out not to be an object, those defaults stay, and later spawns use the
        // entry without another attempt.
        auto [inserted, ok] = effectCache.try_emplace(name, 100, ParticleEmitterSpawnShape::POINT, 1.0f, 2.0f, 0.0f);
        if (!ok) {
            log(LOG_WARNING, "oska::ParticleRendererSystem::enqueueParticleEffect", 135,
                "Particle failed to add a new particle effect to the cache. dang :(");
            return inert();
        }
        Engine* engine = m_engine ? m_engine : getEngine();
        if (engine) {
            const JsonValue json = engine->assets().loadJson(name);
            // Its mistakes are named in its file, each key at its field.
            const AssetSourceFile source(name);
            if (isContentObject(json, "a particle effect's object", "the effect keeps its defaults"))
                readJsonMembers(inserted->second, json);
        }
        found = inserted;
    }
    // A std::list doesn't move its elements when others come or go, so the returned reference
    // holds until this effect itself is erased.
    ParticleEffectInstance& instance =
        list.emplace_back(ParticleEffectInstance{found->second, position, duration, delay, {}, finishParticles});
    return instance.emitter;
}

// Compares addresses, so it needs the reference a spawn returned; a copy of the emitter, or the
// one from a failed spawn, gives null.
ParticleEffectInstance* ParticleRendererSystem::effectOf(const ParticleEmitterComponent& emitter) {
    // Callers ask right after spawning: the effect is then the last of its list.
    for (std::list<ParticleEffectInstance>* list : {&worldEffects, &screenEffects}) {
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            if (&it->emitter == &emitter) return &*it;
        }
    }
    return nullptr;
}

void ParticleRendererSystem::stepEffects(std::list<ParticleEffectInstance>& list, float dt) {
    // Screen effects get no camera, which makes stepEmitter skip culling for them.
    const Camera* camera = (&list == &worldEffects && m_area) ? &m_area->camera : nullptr;
    for (auto it = list.begin(); it != list.end();) {
        ParticleEffectInstance& instance = *it;
        // An effect can end in two stages. With duration 2, max_lifetime 1.5 and finishParticles
        // set, it spawns for 2 seconds, then gets 1.5 more without spawning so the last particles
        // can die out. Clearing finishParticles makes the second expiry erase it.
        if (instance.duration <= 0.0f) {
            if (!instance.finishParticles) {
                it = list.erase(it);
                continue;
            }
            instance.duration = instance.emitter.max_lifetime;
            instance.finishParticles = false;
            instance.emitter.not_spawning = true;
        }
        // The duration doesn't run during the delay, and the step that uses up the delay doesn't
        // play yet: a delay of 0.5 with steps of 0.25 waits two steps and plays in the third.
        if (instance.delay > 0.0f) {
            instance.delay -= dt;
        } else {
            // Called before the step, so changes it makes to the emitter already count in this
            // step.
            if (instance.onStep) instance.onStep(instance.emitter, dt);
            stepEmitter(instance.emitter, instance.position, dt, camera);
            instance.duration -= dt;
        }
        ++it;
    }
}

// ---- the system ----------------------------------------------------------------------

void ParticleRendererSystem::onFrameUpdate(Engine& engine, Area& area, float dt) {
    // Totals for one update: stepEmitter and drawMasked add to them, and the masked count decides
    // the buffer size at the end.
    numParticles = 0;
    numCulledEmitters = 0;
    maskedParticleVertexCount = 0;
    m_engine = &engine;
    m_area = &area;

    auto& pool = area.activeComponents.pool<ParticleEmitterComponent>();
    if (!pool.empty() || !worldEffects.empty()) {
        gfx::beginRenderPass(SpriteRendererSystem::kScenePass, 0x55);
        gfx::setCamera(area.camera);
        stepEffects(worldEffects, dt);
        for (auto& element : pool) {
            ParticleEmitterComponent& emitter = element.value;
            stepEmitter(emitter, emitter.transform.worldPosition(), dt, &area.camera);
        }
        gfx::endRenderPass();
    }

    if (!screenEffects.empty()) {
        // Screen effects run at the nominal step whatever the time scale or pause.
        if (engine.graphics().beginColored(Graphics::NO_CAMERA, Color(1.0f, 1.0f, 1.0f, 1.0f))) {
            stepEffects(screenEffects, 1.0f / 60.0f);
            engine.graphics().end();
        }
    }

    // Done after all stepping, when the masked vertex count is complete. Sprites and particles
    // share the buffer, so it must hold the sum of both. The sum is 64 bits wide and capped before
    // the cast, because 4294967296 would otherwise narrow to 0.
    if (maskedParticleVertexCount > 0) {
        if (SpriteRendererSystem* sprites = engine.findSystem<SpriteRendererSystem>()) {
            const std::uint64_t wanted = sprites->maskedVertexCount() + maskedParticleVertexCount;
            VertexBuffer& buffer = sprites->maskBuffer();
            if (buffer.getBuffer() != 0 && buffer.vertexCount() < wanted) {
                buffer.resize(static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, 0xffffffffu)));
            }
        }
    }
}

void ParticleRendererSystem::onEditorUpdate(Engine& engine, Area& area) {
    // A fixed step of a sixtieth of a second, scaled: a time scale of 0.5 advances world effects
    // and emitters by 1/120 second.
    onFrameUpdate(engine, area, engine.timeScale() * (1.0f / 60.0f));
}

void ParticleRendererSystem::onDeInitialize(Engine&) {
    // Everything holding asset handles goes while the asset manager and the
    // GL context still exist.
    effectCache.clear();
    worldEffects.clear();
    screenEffects.clear();
    // A caller may have put asset handles into the emitter it got from a failed spawn, so this one
    // is replaced as well.
    m_inert = ParticleEmitterComponent(100, ParticleEmitterSpawnShape::POINT, 1.0f, 2.0f, 0.0f);
    m_area = nullptr;
    m_engine = nullptr;
    // MaskedMesh::clear would keep the vectors' memory; assigning a new mesh gives it back.
    g_mesh = MaskedMesh{};
}

// ---- one emitter -------------------------------------------------------------------

bool ParticleRendererSystem::updateSpawnCount(ParticleEmitterComponent& e, float dt, float g) const {
    // The live count is a float so that fractions add up between steps. The rate is cap times g
    // per lifetime: cap 100, life 2, g 1 and dt 0.02 add 1 particle. At 0.1 per step the list
    // grows by one record about every ten steps. New records have life 0, which stepParticle takes
    // as a request for birth.
    const float cap = static_cast<float>(std::min(e.max_particles, particleBudget));
    bool spawned = false;
    if (e.isPlaying && !e.not_spawning && cap > e.aliveCount) {
        const float life = randomRange(e.min_lifetime, e.max_lifetime);
        const float add = dt / (life / g) * cap;
        e.aliveCount = std::clamp(e.aliveCount + add, 0.0f, cap);
        spawned = add > 0.0f;
    } else if (e.aliveCount > cap) {
        // Reached, for example, when the budget was lowered while particles were alive; the resize
        // below then drops the records at the end.
        e.aliveCount = cap;
    }
    // A zero step with a zero life divides 0 by 0. The negated comparison catches that result too,
    // which matters because converting it to an integer size is undefined.
    if (!(e.aliveCount >= 0.0f)) e.aliveCount = 0.0f;  // negative or not a number
    e.particles.resize(static_cast<std::size_t>(e.aliveCount));
    return spawned;
}

Rect2f ParticleRendererSystem::emitterReach(const ParticleEmitterComponent& e, const glm::vec3& p) {
    Rect2f r(0.0f, 0.0f, 0.0f, 0.0f);
    switch (e.spawnShape) {
        case ParticleEmitterSpawnShape::POINT:
            r = Rect2f(p.x, p.y, p.x, p.y);
            break;
        case ParticleEmitterSpawnShape::CIRCLE:
            r = Rect2f(p.x - e.height, p.y - e.height, p.x + e.height, p.y + e.height);
            break;
        case ParticleEmitterSpawnShape::RECTANGLE:
            r = Rect2f(p.x - e.width / 2, p.y - e.height / 2, p.x + e.width / 2, p.y + e.height / 2);
            break;
        case ParticleEmitterSpawnShape::ANIMATED_SPIRAL: {
            // The spiral's radius is an exponential of the angle, so it is largest at one of the
            // two ends; comparing the first and last angle is enough.
            const float R = std::max(
                std::fabs(e.width * std::exp((kTwoPi * e.spiral_thetascale + e.spiral_theta_initial) * e.height)),
                std::fabs(e.width * std::exp(e.height * e.spiral_theta_initial)));
            r = Rect2f(p.x - R, p.y - R, p.x + R, p.y + R);
            break;
        }
    }
    // Widens the shape by the longest flight at the highest starting speed, by the acceleration
    // and by the larger size. Direction 2, influence 0.5, lifetime 2, no acceleration and size 1
    // give 1.5 * 2 * 2 + 1 = 7, so a point emitter at 0 reaches from -7 to 7.
    const float L = e.max_lifetime;
    const float wx = std::fabs((e.random_influence.x + 1.0f) * e.direction.x * L) +
                     std::fabs(e.acceleration.x * L * L) + std::fabs(std::max(e.start_size.x, e.end_size.x));
    const float wy = std::fabs((e.random_influence.y + 1.0f) * e.direction.y * L) +
                     std::fabs(e.acceleration.y * L * L) + std::fabs(std::max(e.start_size.y, e.end_size.y));
    return Rect2f(r.x0 - wx, r.y0 - wy, r.x1 + wx, r.y1 + wy);
}

bool ParticleRendererSystem::isEmitterCulled(const Camera& camera, const ParticleEmitterComponent& e,
                                             const glm::vec3& p) {
    // emitterReach takes the starting speed from the direction alone, while a vortex multiplies it
    // by the distance from the centre, so that rectangle would not fit.
    if (e.motion == ParticleEmitterMotion::VORTEX) return false;
    if (e.phys_particles && e.do_not_cull_phys) return false;
    return !camera.isRectVisible(emitterReach(e, p), p.z);
}

void ParticleRendererSystem::stepEmitter(ParticleEmitterComponent& e, const glm::vec3& p, float dt,
                                         const Camera* camera) {
    if (!e.material.isLoaded()) return;
    // A culled emitter is not stepped either: its particles keep their age and place until it is
    // visible again. The duration of a world effect still runs down in stepEffects.
    if (camera && isEmitterCulled(*camera, e, p)) {
        ++numCulledEmitters;
        return;
    }
    e.revalidateAnimation();
    // Filling at once needs progress in each round of the loop below, so a spawnSpeed under 1 is
    // raised to 1 for it.
    const float g = e.populate_instantly ? std::max(e.spawnSpeed, 1.0f) : e.spawnSpeed;
    const float theta = e.transform.worldRotation().z;
    const glm::vec2 D = turn(e.direction, theta);
    const glm::vec2 h = glm::vec2(std::fabs(e.width), std::fabs(e.height)) * 0.5f;

    std::size_t handled = 0;
    bool spawned = false;
    // With populate_instantly the whole step repeats until no more particles are added, so the
    // emitter first appears full, with particles of staggered ages. At cap 100, life 2 and dt 0.02
    // that takes about 100 rounds. Once full, one round per update remains. The lower limit on dt
    // prevents a near-endless run of tiny rounds.
    do {
        spawned = updateSpawnCount(e, dt, g);
        std::size_t n = e.particles.size();
        // A paused emitter skips this pass but is still drawn, with its particles where they
        // stopped.
        if (e.isPlaying) {
            for (std::size_t k = 0; k < n;) {
                Particle& particle = e.particles[k];
                if (particle.life <= 0.0f && e.not_spawning) {
                    // The dead record moves behind the pass and leaves the list
                    // at the next spawn-count update.
                    std::swap(particle, e.particles[n - 1]);
                    --n;
                    // Keeps the count in line with the shortened range, so that the next resize
                    // cuts exactly the records moved to the end. k stays put because the record
                    // swapped into its place has not been stepped yet.
                    e.aliveCount -= 1.0f;
                    continue;
                }
                stepParticle(e, particle, k, p, dt, theta, D, h);
                ++k;
            }
        }
        handled = n;
    } while (spawned && dt > 0.00001f && e.populate_instantly);

    numParticles += static_cast<std::uint32_t>(handled);
    if (e.flags & 1u) {
        drawMasked(e, p, handled);
    } else {
        drawNormal(e, p, handled);
    }
}

// Advances one record by dt. A record with no life left is born first and then ages and moves in
// the same step. While the emitter spawns, a dead particle is therefore reborn in its own slot,
// and the spiral shape places it by that slot.
void ParticleRendererSystem::stepParticle(ParticleEmitterComponent& e, Particle& P, std::size_t slot,
                                          const glm::vec3& p, float dt, float theta, const glm::vec2& D,
                                          const glm::vec2& h) {
    if (P.life <= 0.0f) {
        // Birth.
        P.colliding = e.phys_particles;
        if (P.colliding) P.bouncesLeft = e.max_bounces;
        bool hasAngle = false;
        float a = 0.0f;
        switch (e.spawnShape) {
            case ParticleEmitterSpawnShape::POINT:
                P.position = p;
                break;
            case ParticleEmitterSpawnShape::CIRCLE: {
                a = randomRange(0.0f, kTwoPi);
                hasAngle = true;
                // Here width and height are the inner and outer radius: 1 and 3 give a ring. The
                // radius is drawn evenly, so particles lie denser toward the inner edge.
                const float r = randomRange(e.width, e.height);
                P.position = p + glm::vec3(std::sin(a) * r, std::cos(a) * r, 0.0f);
                break;
            }
            case ParticleEmitterSpawnShape::RECTANGLE: {
                const float y = randomRange(-h.y, h.y);
                const float x = randomRange(-h.x, h.x);
                const glm::vec2 o = turn({x, y}, theta);
                P.position = p + glm::vec3(o, 0.0f);
                break;
            }
            case ParticleEmitterSpawnShape::ANIMATED_SPIRAL:
                if (e.max_particles > 0) {
                    // The angle follows from the slot: slot 25 of 100 with a scale of 1 and no
                    // initial angle gives a quarter turn, straight above the centre. Dividing by
                    // max_particles means a smaller budget cuts the spiral short instead of
                    // squeezing it.
                    const float t =
                        kTwoPi * e.spiral_thetascale * static_cast<float>(slot) / static_cast<float>(e.max_particles) +
                        e.spiral_theta_initial;
                    const float r = e.width * std::exp(t * e.height);
                    const float x = std::cos(t) * r;
                    P.position = p + glm::vec3(e.spiral_invert_x ? -x : x, std::sin(t) * r, 0.0f);
                }
                break;
        }
        const float u1 = uniform01(), u2 = uniform01();
        switch (e.motion) {
            case ParticleEmitterMotion::LINEAR: {
                // The influence stretches the speed to one side: direction 2 with influence 0.5
                // gives 2 to 3, with -0.5 it gives 2 down to 1. It applies along the emitter's own
                // axes, hence the turn afterwards.
                const float m = e.direction.x * (1.0f + e.random_influence.x * u1);
                const float n = e.direction.y * (1.0f + e.random_influence.y * u2);
                P.velocity = turn({m, n}, theta);
                break;
            }
            case ParticleEmitterMotion::CIRCULAR: {
                if (!hasAngle) {
                    // Without an angle from the circle shape, the particle flies away from the
                    // centre. One that starts practically on the centre, as with a point emitter,
                    // gets a random angle, so the particles spread all round.
                    const glm::vec2 offset(P.position.x - p.x, P.position.y - p.y);
                    a = offset.x * offset.x + offset.y * offset.y < 0.00001f ? randomRange(0.0f, kTwoPi)
                                                                             : fastAtan2(offset.y, offset.x);
                }
                P.velocity = {std::cos(a) * D.x * (1.0f + e.random_influence.x * u1),
                              std::sin(a) * D.y * (1.0f + e.random_influence.y * u2)};
                break;
            }
            case ParticleEmitterMotion::VORTEX:
                // The speed grows with the distance from the centre. With D at (-1, 1), a particle
                // at offset (2, 0) starts with velocity (0, 2), at right angles to its offset.
                P.velocity = {(P.position.y - p.y) * D.x, (P.position.x - p.x) * D.y};
                break;
        }
        P.rotation = randomRange(e.angle_off_range.x, e.angle_off_range.y);
        P.angularVelocity = randomRange(e.angle_off_speed_range.x, e.angle_off_speed_range.y);
        // Runs before inherited_velocity is added, so the starting angle follows the particle's
        // own launch direction.
        if (!e.d_rotate_with_dir_init) P.rotation += fastAtan2(P.velocity.y, P.velocity.x);
        P.velocity += e.inherited_velocity;
        P.color = e.effect == ColorEffects::MULTICHANGE ? e.multi_color.evaluate(0.0f) : e.start_color;
        P.life = P.lifetime = randomRange(e.min_lifetime, e.max_lifetime);
        P.size = e.start_size;
        P.frameTimer = 0.0f;
        P.frameIndex = 0;
        P.uvs[0] = 0.0f;
        P.uvs[1] = 0.0f;
        P.uvs[2] = 1.0f;
        P.uvs[3] = 1.0f;
    }

    // Age.
    const float w = P.lifetime != 0.0f ? P.life / P.lifetime : 0.0f;
    // w falls from 1 at birth to 0 at death. With lifetime 2 and 0.5 left, w is 0.25 and a 0.75,
    // so a size going from 1 to 3 is now 2.5.
    const float a = 1.0f - w;
    P.size = a * e.end_size + w * e.start_size;
    if (e.effect == ColorEffects::CHANGE) {
        P.color = Color(w * e.start_color.r + a * e.end_color.r, w * e.start_color.g + a * e.end_color.g,
                        w * e.start_color.b + a * e.end_color.b, w * e.start_color.a + a * e.end_color.a);
    } else if (e.effect == ColorEffects::MULTICHANGE) {
        P.color = e.multi_color.evaluate(a);
    }

    // Sheet animation.
    if (e.isAnimated && e.spriteSheet.isLoaded() && e.animationFrames) {
        const SpriteSheetFrames& frames = *e.animationFrames;
        P.frameTimer -= dt;
        // At most one frame is advanced per step, however long the step is. A frame_time of 0.1
        // with an animationScale of 2 lasts 0.05 seconds.
        if (!(P.frameTimer > 0.0f)) {
            ++P.frameIndex;
            if (P.frameIndex >= frames.size()) P.frameIndex = 0;
            P.frameTimer = frames.empty() ? 0.0f : frames[P.frameIndex].frame_time / e.animationScale;
        }
        if (P.frameIndex < frames.size()) {
            const std::vector<Rect2f>& uvs = e.spriteSheet->frameUVs;
            const std::uint32_t index = frames[P.frameIndex].frame_index;
            // A frame naming a rectangle the sheet lacks keeps the previous one.
            if (index < uvs.size()) {
                P.uvs[0] = uvs[index].x0;
                P.uvs[1] = uvs[index].y0;
                P.uvs[2] = uvs[index].x1;
                P.uvs[3] = uvs[index].y1;
            }
        }
    }

    // Lowered after the look was computed, so the first step shows the exact start size. A
    // particle that runs out here is still drawn once and is replaced or dropped in the next step.
    P.life -= dt;
    P.rotation += dt * P.angularVelocity;

    // Motion.
    const bool collisions = e.phys_particles && highQuality;
    // Particles that still collide test their path with a ray. When highQuality is off, physical
    // particles skip the rays and move like ordinary ones.
    if (collisions && P.colliding) {
        P.velocity *= dragFactor(P.velocity, dt, e.v_drag);
        P.angularVelocity *= 1.0f - dt * e.a_drag;
        collide(e, P, p, dt);
        return;
    }
    // After its last impact a particle only drifts and slows down. Acceleration is left out, so
    // gravity doesn't pull it off the surface where it came to rest.
    if (collisions) {
        P.velocity *= dragFactor(P.velocity, dt, e.pv_drag);
        P.angularVelocity *= 1.0f - dt * e.pa_drag;
        P.position += glm::vec3(P.velocity * dt, 0.0f);
        // Repeated in each step because the ageing above may just have written the effect's colour
        // again.
        if (e.set_clr_after_phys) P.color = e.clr_after_phys;
        return;
    }
    P.velocity *= dragFactor(P.velocity, dt, e.v_drag);
    P.angularVelocity *= 1.0f - dt * e.a_drag;
    P.position += glm::vec3(P.velocity * dt, 0.0f);
    // Comes after the move, so acceleration first shows in the next step's position; the free
    // motion in collide keeps the same order.
    accelerate(e, P, p, dt);
}

void ParticleRendererSystem::collide(ParticleEmitterComponent& e, Particle& P, const glm::vec3& p, float dt) {
    const glm::vec2 v = P.velocity;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y);
    const float travel = speed * dt;
    auto freeMotion = [&]() {
        P.position += glm::vec3(v * dt, 0.0f);
        accelerate(e, P, p, dt);
    };
    // A particle that doesn't move has no direction, and the division below would be by zero.
    if (!(travel > 0.0f) || !m_raycast) {
        freeMotion();
        return;
    }
    const glm::vec2 dir = v / speed;
    ParticleRayHit hit;
    if (!m_raycast(m_area, glm::vec2(P.position), dir, travel, e.collide_mask, hit)) {
        freeMotion();
        return;
    }
    const glm::vec2 n = hit.normal;
    const glm::vec2 t(-n.y, n.x);
    // vn is the speed into the surface and vt the speed along it. Velocity (3, -4) on a floor with
    // normal (0, 1) gives t = (-1, 0), vn = 4 and vt = -3. Restitution 0.5 and inv_fric 1 then
    // reflect it to (3, 2).
    float vn = -(v.x * n.x + v.y * n.y);
    float vt = v.x * t.x + v.y * t.y;
    if (std::fabs(e.restitution * vn) <= 0.0001f) vn = 0.0f;
    if (std::fabs(e.inv_fric * vt) <= 0.0001f) vt = 0.0f;
    const glm::vec2 reflected = e.restitution * vn * n + e.inv_fric * vt * t;
    // Moves the spin part of the way toward the one that matches the sliding speed: dt 0.02 and
    // ang_grip 0.5 cover 1 percent of the difference. The clamp keeps it from overshooting.
    P.angularVelocity -=
        (P.angularVelocity - vt * e.ang_velocity_relation) * std::clamp(dt * e.ang_grip, -0.99999f, 0.99999f);
    bool ended = false;
    // A limit of 2 allows two bounces and ends on the third hit, when the counter drops from 0 to
    // -1. A counter that starts negative is not touched, so it sets no limit.
    if (P.bouncesLeft >= 0) {
        --P.bouncesLeft;
        ended = P.bouncesLeft == -1;
    }
    const float reflectedSpeed = std::sqrt(reflected.x * reflected.x + reflected.y * reflected.y);
    if (!ended && reflectedSpeed > e.min_v) {
        // Goes to the hit point and spends the rest of the step in the reflected direction: travel
        // 1 with a hit at 0.4 leaves 0.6. The small extra lifts the particle off the surface even
        // when the hit comes at the very end.
        P.position +=
            glm::vec3(dir * hit.distance + reflected / reflectedSpeed * (travel + 0.00001f - hit.distance), 0.0f);
        P.velocity = reflected;
        return;
    }
    P.position += glm::vec3(dir * hit.distance, 0.0f);
    // Hands the particle over to the drifting branch of stepParticle from the next step on, with
    // no more ray casts until it is reborn.
    P.colliding = false;
    if (reflectedSpeed > 0.00001f) {
        // A sticking particle keeps just the part of its speed along the surface; the others leave
        // with the reflected velocity.
        P.velocity = e.stick_to_surface ? e.inv_fric * vt * t : reflected;
    } else {
        P.velocity = glm::vec2(0.0f);
        P.angularVelocity = 0.0f;
    }
}

// ---- drawing -------------------------------------------------------------------------

float ParticleRendererSystem::drawingAngle(const ParticleEmitterComponent& e, const Particle& P) {
    // Only an emitter whose particles turn with their direction adds the
    // velocity's angle; the others keep their own rotation.
    if (!e.rotate_with_direction) return P.rotation;
    // Vertical motion adds or subtracts a quarter turn, and a particle at rest keeps its own
    // rotation.
    if (P.velocity.x == 0.0f) {
        if (P.velocity.y > 0.0f) return P.rotation + kHalfPi;
        if (P.velocity.y < 0.0f) return P.rotation - kHalfPi;
        return P.rotation;
    }
    return P.rotation + fastAtan2(P.velocity.y, P.velocity.x);
}

void ParticleRendererSystem::particleQuad(const ParticleEmitterComponent& e, const Particle& P, glm::vec3 positions[4],
                                          glm::vec2 uvs[4]) {
    const float hx = std::fabs(P.size.x) * 0.5f;
    const float hy = std::fabs(P.size.y) * 0.5f;
    const float angle = drawingAngle(e, P);
    const glm::vec2 corners[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    for (int c = 0; c < 4; ++c) positions[c] = P.position + glm::vec3(turn(corners[c], angle), 0.0f);
    float u0 = P.uvs[0], v0 = P.uvs[1], u1 = P.uvs[2], v1 = P.uvs[3];
    // The corners use the absolute size, so a negative size mirrors the texture instead of
    // reversing the corner order.
    if (P.size.x < 0.0f) std::swap(u0, u1);
    if (P.size.y < 0.0f) std::swap(v0, v1);
    uvs[0] = {u0, v0};
    uvs[1] = {u1, v0};
    uvs[2] = {u1, v1};
    uvs[3] = {u0, v1};
}

void ParticleRendererSystem::drawNormal(ParticleEmitterComponent& e, const glm::vec3& p, std::size_t count) {
    if (count == 0) return;
    // The list is opened for exactly count quads, and the loop fills each of those places once.
    gfx::QuadList list = gfx::beginQuadList(p.z, e.material, count);
    for (std::size_t i = 0; i < count; ++i) {
        const Particle& P = e.particles[i];
        glm::vec3 positions[4];
        glm::vec2 uvs[4];
        particleQuad(e, P, positions, uvs);
        const Color colors[4] = {P.color, P.color, P.color, P.color};
        list.setQuad(i, positions, uvs, colors);
    }
    list.end();
}

void ParticleRendererSystem::drawMasked(ParticleEmitterComponent& e, const glm::vec3& p, std::size_t count) {
    const Texture2D* texture = diffuseOf(e.material);
    if (!texture || !m_area || !m_engine) return;
    Area& area = *m_area;
    auto& sprites = area.activeComponents.pool<SpriteComponent>();

    // The mask sprites.
    std::vector<SpriteComponent*> masks;
    if (e.entity_mask.hasPath()) {
        // Looked for again once the area's entities changed (see the sprite renderer).
        Entity* target = e.entity_mask.get(area);
        SpriteComponent* mask = target && target->isActive() ? target->getComponent<SpriteComponent>() : nullptr;
        // A mask entity that is missing, inactive or without a sprite hides the particles; they
        // are not drawn unmasked.
        if (!mask) return;
        masks.push_back(mask);
    } else {
        const std::size_t room = sprites.size();
        for (auto& element : sprites) {
            if (masks.size() >= room) break;
            SpriteComponent& sprite = element.value;
            if (sprite.hasFlag(SpriteComponent::CULLED)) continue;
            if (!hasCommonTag(sprite.mask_layers, e.mask_layers)) continue;
            masks.push_back(&sprite);
        }
        if (masks.empty()) return;
    }

    g_mesh.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const Particle& P = e.particles[i];
        glm::vec3 positions[4];
        glm::vec2 uvs[4];
        particleQuad(e, P, positions, uvs);
        glm::vec2 atlasUVs[4];
        texture->mapUVs(uvs, atlasUVs, 4);
        // Each particle is added once per mask: 50 particles under 3 masks make up to 150 quads,
        // or 600 vertices. The result can be ignored because a refused quad adds nothing.
        for (SpriteComponent* mask : masks) g_mesh.appendQuad(positions, atlasUVs, P.color, texture->id, *mask);
    }
    if (g_mesh.vertices.empty()) return;
    SpriteRendererSystem* renderer = m_engine->findSystem<SpriteRendererSystem>();
    if (!renderer) return;
    const AssetHandle<RenderMaterial2>& maskMaterial = renderer->maskMaterial();
    if (!maskMaterial.isLoaded()) return;
    // The material belongs to the sprite renderer and serves every masked emitter, so each one
    // sets its own blend mode before pushing.
    maskMaterial->blendMode = e.material->blendMode;
    gfx::pushMesh(p.z, maskMaterial, g_mesh.vertices.data(), g_mesh.vertices.size(), g_mesh.indices.data(),
                  g_mesh.indices.size(), &renderer->maskBuffer(), g_mesh.extra.data());
    maskedParticleVertexCount += g_mesh.vertices.size();
}

}  // namespace oska
