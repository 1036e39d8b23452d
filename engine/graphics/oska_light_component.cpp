/*
 * Shapes a light for the renderer: setters bring its parameters into range, and the transform and
 * cone arc become the matrices, square and warp values the passes use. Bounds and geometry are
 * computed on request, when the light is not static or the matching dirty flag is set. The setters
 * here raise neither flag, so a static light shows a change only once it is marked dirty. In light
 * space the cone opens towards negative y.
 */
#include "engine/graphics/oska_light_component.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>

#include "engine/ecs/oska_entity.h"

namespace oska {

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

// Negative values and NaN become 0.
float nonNegative(float v) { return v > 0.0f ? v : 0.0f; }
// NaN becomes lo.
float clampOrLow(float v, float lo, float hi) { return v > lo ? std::min(v, hi) : lo; }
float clampedArc(float arc) { return clampOrLow(arc, LightComponent::kMinConeArc, LightComponent::kMaxConeArc); }
}  // namespace

LightComponent::LightComponent() {
    transform.setOrigin(glm::vec3(0.0f));
    transform.setScale(glm::vec3(12.0f, 2.0f, 0.0f));
}

void LightComponent::attach(Entity& entity) { transform.setParent(&entity.transform()); }

// The flat y makes r in updateGeometry 0, so the offset is h alone. Narrowing the arc later does
// not bring the old y scale back.
void LightComponent::setConeArc(float arc) {
    cone_angle = clampedArc(arc);
    if (cone_angle >= kPi) {
        const glm::vec3 s = transform.localScale();
        transform.setScale(glm::vec3(s.x, 0.0f, s.z));
    }
}

// For a (0, 0) and b (3, 4), d is 5, the x scale 10 and the angle atan2(-4, -3) + pi = 0.927,
// which points from a to b. Equal points give scale 0, and renderLight then draws nothing.
void LightComponent::placeBetween(const glm::vec3& a, const glm::vec3& b) {
    const float d = std::hypot(b.x - a.x, b.y - a.y);
    transform.setPosition(a);
    transform.setScale(glm::vec3(2.0f * d, 0.0f, 0.0f));
    transform.setRotationRad(glm::vec3(0.0f, 0.0f, std::atan2(a.y - b.y, a.x - b.x) + kPi));
}

void LightComponent::setFractionOccluded(float value) { fraction_occluded = clampOrLow(value, 0.0f, 1.0f); }

void LightComponent::setEdgeBlur(const glm::vec2& value) {
    edge_blur = glm::vec2(clampOrLow(value.x, 0.0f, 1.0f), clampOrLow(value.y, 0.0f, 10.0f));
}

void LightComponent::setFalloffCoeff(float value) { falloff_coeff = nonNegative(value); }

void LightComponent::setAngularFalloff(float value) { angular_falloff = nonNegative(value); }

// An empty optional leaves its field as it was.
void LightComponent::setOnOffInterpolation(std::optional<bool> active, std::optional<float> speed) {
    if (active) color_interp_active = *active;
    if (speed) color_interp_mod = clampOrLow(*speed, 0.0f, 1.0f);
}

// Rotation is not read: with scale (12, 2), r is 14 * 0.70711 = 9.9, and the square reaches that
// far each way at any angle.
const Rect2f& LightComponent::getWorldBounds() {
    if (not_static || bounds_dirty) {
        bounds_dirty = false;
        const glm::vec3& p = transform.worldPosition();
        const glm::vec3& s = transform.worldScale();
        // Magnitudes: a mirrored entity mirrors its lights, but the square
        // around them must not turn inside out.
        const float r = (std::fabs(s.y) + std::fabs(s.x)) * 0.70711f;
        world_bounds = Rect2f(p.x - r, p.y - r, p.x - r + 2.0f * r, p.y - r + 2.0f * r);
    }
    return world_bounds;
}

const glm::mat4& LightComponent::getLightToWorld(float renderAspect, float heightRatio) {
    if (not_static || geometry_dirty) {
        geometry_dirty = false;
        updateGeometry(renderAspect, heightRatio);
    }
    return geometry.light_to_world;
}

void LightComponent::updateGeometry(float renderAspect, float heightRatio) {
    const float rl = transform.localRotation().z;
    const float rw = transform.worldRotation().z;
    glm::vec3 scale = transform.localScale();
    const glm::vec3& world = transform.worldPosition();
    const glm::vec3 parent = transform.parentScale();
    // The member is written by storage too (files, scripts), so keep to the
    // range the setter allows: an arc of 0 would give an infinite offset.
    const float arc = clampedArc(cone_angle);

    if (scale.y < 0.0f) {
        scale.y = 0.0f;
        transform.setScale(scale);
    }
    const float a = rl - kHalfPi;
    const glm::vec2 v(std::cos(a) * parent.x, std::sin(a) * parent.y);
    const float theta = std::atan2(-v.y, v.x);
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    // The squared sine and cosine sum to 1 and blend the parent's two scales by the light's
    // direction. The aspect cancels out of r: scale (12, 2) under a parent scale of 1 gives 2 / 12
    // = 0.167.
    const float w = (std::fabs(s * s * parent.x) + std::fabs(c * c * parent.y)) * scale.x * renderAspect;
    const float r = (std::fabs(c * c * parent.x) + std::fabs(s * s * parent.y)) * scale.y * renderAspect / w;
    const float h = arc > kPi ? 0.5f * std::sin(arc / 2.0f - kHalfPi) : 0.0f;

    LightGeometry& g = geometry;
    // With r 0.167 and an arc of pi / 2, h is 0, the offset -0.083 and warp_scale 0.083 + 0.707 =
    // 0.79. A full circle with r 0 gives h 0.5, offset 0.5 and warp_scale 1.
    g.y_offset = h - (r / 2.0f) / std::tan(arc / 2.0f);
    const float l = arc >= kPi ? 1.0f : std::sin(arc / 2.0f);
    g.warp_scale = std::max(r / 2.0f + l, h + 0.5f);
    g.quad_size = w * g.warp_scale;
    const float q = g.quad_size;
    // Under a uniform positive parent scale rl cancels, leaving -rw - pi / 2, which turns the
    // light's x axis to negative y.
    const float phi = theta + (-kHalfPi - rw) + (rl - kHalfPi);

    glm::mat4 view(1.0f);
    // These act on a point in reverse: light to the origin, scale, rotate, shift. With h 0 the
    // light ends on the square's edge at y = q / 2; a full circle (h 0.5) puts it in the centre.
    view = glm::translate(view, glm::vec3(0.0f, (0.5f - h) * q, 0.0f));
    view = glm::rotate(view, phi, glm::vec3(0.0f, 0.0f, 1.0f));
    view = glm::scale(view, glm::vec3(heightRatio));
    view = glm::translate(view, glm::vec3(-world.x, -world.y, 0.0f));
    g.light_view = view;
    g.light_projection = glm::ortho(-q / 2.0f, q / 2.0f, q / 2.0f, -q / 2.0f, 5.0f, 50.0f);
    g.light_to_world = glm::inverse(view);

    const glm::vec4 corners[4] = {{q / 2.0f, -q / 2.0f, 0.0f, 1.0f},
                                  {-q / 2.0f, -q / 2.0f, 0.0f, 1.0f},
                                  {-q / 2.0f, q / 2.0f, 0.0f, 1.0f},
                                  {q / 2.0f, q / 2.0f, 0.0f, 1.0f}};
    const glm::vec4 first = g.light_to_world * corners[0];
    Rect2f rect(first.x, first.y, first.x, first.y);
    for (int i = 1; i < 4; ++i) {
        const glm::vec4 p = g.light_to_world * corners[i];
        rect.expand(glm::vec2(p.x, p.y));
    }
    g.occlusion_rect = rect;
}

}  // namespace oska
