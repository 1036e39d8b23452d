/*
 * Runs a laser on a countdown: the fire calls raise m_fireTime, and onUpdate casts one ray per
 * step, applies the effects of a hit and takes the step off the countdown. m_currentLength carries
 * the outcome to onFrameEnd, which draws a line of that length, or nothing when it is 0. Ray, hit
 * point and line all multiply m_direction by a distance, so it has to be a unit vector or zero.
 */
#include "game/behaviors/ks_beam.h"

#include <algorithm>
#include <cmath>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_ray.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ks_math.h"

namespace game {

namespace {

constexpr const char* kImpactEffect = "assets/particle_fx/laser/laser_impact_reflection.pfx";

}  // namespace

BeamWeapon::BeamWeapon(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS | oska::NO_THROTTLE);
    setUpdateFrequency(0);
}

void BeamWeapon::setDirection(glm::vec2 direction) { m_direction = safeNormalize(direction); }

void BeamWeapon::fire(glm::vec2 dir, float duration) {
    // The longer time wins and times do not add up: with 0.5 s left, a call for 0.2 s changes
    // nothing and a call for 1 s makes it 1 s.
    m_fireTime = std::max(m_fireTime, duration);
    setDirection(dir);
}

void BeamWeapon::fireAtAngle(float angle, float duration) {
    m_fireTime = std::max(m_fireTime, duration);
    // Cosine and sine already form a unit vector, so no normalising is needed. Angle 0 points
    // along +x.
    m_direction = glm::vec2(std::cos(angle), std::sin(angle));
}

void BeamWeapon::onUpdate(float dt) {
    // Reset before the early return, so a beam that is not firing leaves 0 and is not drawn.
    m_currentLength = 0.0f;
    if (!m_forceFire && !(m_fireTime > 0.0f)) return;

    const glm::vec3 origin = owner()->transform().worldPosition() + m_offset;
    // Starts at the full range, and the raycast below gets its address to store the hit distance.
    // A beam with a zero direction keeps this length, but its line then starts and ends at the
    // same point.
    m_currentLength = m_range;

    // A beam without a direction reaches nowhere and hits nothing.
    oska::Entity* hit = nullptr;
    if (m_direction != glm::vec2(0.0f)) {
        oska::Ray ray;
        ray.origin = glm::vec2(origin);
        ray.direction = m_direction;
        ray.length = m_range;
        ray.end = ray.origin + m_direction * m_range;
        ray.mask = m_collide;
        hit = owner()->area().raycast(ray, &m_currentLength, nullptr);
    }

    if (hit) {
        oska::Engine* engine = oska::getEngine();
        // While paused (a step of 0) the beam still stops at what it hits and
        // is drawn, but it hurts nothing and shakes nothing: the minimum
        // damage rule would otherwise take health every paused step.
        if (dt > 0.0f) {
            if (oska::CombatComponent* combat = owner()->getComponent<oska::CombatComponent>()) {
                // Attack and shake both take the step as a factor: magnitude 0.1 with a step of
                // 0.02 shakes by 0.002. An attack that reports false shakes nothing.
                if (combat->attackEntityScaled(*hit, dt) && engine) {
                    if (auto* camera = engine->findSystem<oska::CameraMovementSystem>())
                        camera->addShake(m_shakeDuration, dt * m_shakeMagnitude, 6);
                }
            }
        }

        glm::vec2 inherited(0.0f);
        if (oska::RigidBodyComponent* body = owner()->getComponent<oska::RigidBodyComponent>())
            inherited = glm::vec2(body->velocity.x * 0.9f, body->velocity.y * 0.2f);
        // The swapped arguments give the beam's angle plus a quarter turn: a beam pointing down
        // (0, -1) yields 0, and one pointing right (1, 0) yields pi/2.
        const float angle = std::atan2(m_direction.x, -m_direction.y);

        if (dt > 0.0f && engine) {
            if (auto* particles = engine->findSystem<oska::ParticleRendererSystem>()) {
                // Pulled back by 0.01 along the beam so that the effect sits just in front of the
                // hit point: a length of 4 places it at 3.99.
                const glm::vec2 at = glm::vec2(origin) + m_direction * (m_currentLength - 0.01f);
                const float z = owner()->transform().localPosition().z + m_offset.z;
                oska::ParticleEmitterComponent& effect =
                    particles->spawnEffect(kImpactEffect, glm::vec3(at, z), dt, 0.0f, true);
                effect.transform.setRotationRadf(angle);
                effect.inherited_velocity = inherited;
            }
        }
    }

    // Taken off last, so a duration shorter than one step still fires for one update.
    m_fireTime = std::max(m_fireTime - dt, 0.0f);
}

void BeamWeapon::onFrameEnd() {
    if (!(m_currentLength > 0.0f)) return;
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    oska::Graphics& graphics = engine->graphics();
    // end() is reached only after a begin that succeeded.
    if (!graphics.beginColored(oska::Graphics::FILL, m_color)) return;
    oska::Graphics::LineStyle style;
    style.thickness = m_width;
    style.color = m_color;
    style.alignment = 0;
    graphics.setLineStyle(style);
    // The start is read again here, so the line follows an owner that moved after the update,
    // while its length stays the one the update found.
    const glm::vec3 from = owner()->transform().worldPosition() + m_offset;
    const glm::vec3 to = from + glm::vec3(m_direction * m_currentLength, 0.0f);
    graphics.drawLine(from, to);
    graphics.end();
}

void BeamWeapon::readDirection(BeamWeapon& beam, const oska::JsonValue& data) {
    // A stored (3, 4) becomes (0.6, 0.8); left as it was, it would put the ray's end five times
    // the range away.
    if (oska::readJsonFieldOr(&beam.m_direction, "direction", &data, glm::vec2(0.0f, 1.0f)))
        beam.m_direction = safeNormalize(beam.m_direction);
}

void BeamWeapon::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void BeamWeapon::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
