#include "game/editor/oska_editor_placement.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec2.hpp>

#include "engine/graphics/oska_transform.h"

namespace editor {

namespace {

bool finite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

// The turn equal to `angle` (modulo a full turn) nearest to `near`.
float nearestTurn(float angle, float near) {
    const float turn = glm::two_pi<float>();
    return angle + turn * std::round((near - angle) / turn);
}

struct RotationScale {
    glm::vec3 rotation{0.0f};
    glm::vec3 scale{1.0f};
};

// Linear parts without x and y rotation: a turn about z and a scale along
// the turned axes. With a shear, the turn is the one that keeps most of the
// matrix (the principal axis of a0 a0ᵀ + b bᵀ, b being the second column
// turned back a quarter), the scale the matrix's extent along the turned
// axes; without one, both are exact.
RotationScale decomposeAboutZ(const glm::mat3& a, glm::vec3 signs, float expectedTurn) {
    const glm::vec2 a0(a[0][0], a[0][1]);
    const glm::vec2 a1(a[1][0], a[1][1]);
    const glm::vec2 b(a1.y, -a1.x);
    const float m00 = a0.x * a0.x + b.x * b.x;
    const float m01 = a0.x * a0.y + b.x * b.y;
    const float m11 = a0.y * a0.y + b.y * b.y;
    RotationScale out;
    float angle = expectedTurn;
    if (m00 + m11 > 0.0f) angle = 0.5f * std::atan2(2.0f * m01, m00 - m11);
    glm::vec2 u(std::cos(angle), std::sin(angle));
    float sx = glm::dot(a0, u);
    float sy = glm::dot(a1, glm::vec2(-u.y, u.x));
    // Half a turn flips both signs: keep the one the transform had.
    const float lead = std::fabs(sx) > 1e-6f ? sx : sy;
    const float want = std::fabs(sx) > 1e-6f ? signs.x : signs.y;
    if ((lead < 0.0f) != (want < 0.0f)) {
        angle += glm::pi<float>();
        sx = -sx;
        sy = -sy;
    }
    out.rotation = glm::vec3(0.0f, 0.0f, nearestTurn(angle, expectedTurn));
    out.scale = glm::vec3(sx, sy, a[2][2]);
    return out;
}

// Rx(x) · Ry(y) · Rz(z) = r, as the transform builds its rotation.
glm::vec3 eulerXYZ(const glm::mat3& r) {
    const float sy = std::clamp(r[2][0], -1.0f, 1.0f);
    const float y = std::asin(sy);
    if (std::fabs(sy) < 0.99999f) return {std::atan2(-r[2][1], r[2][2]), y, std::atan2(-r[1][0], r[0][0])};
    // Gimbal lock: the x and z turns are one; z takes none of it.
    return {std::atan2(r[1][2], r[1][1]), y, 0.0f};
}

// Any linear part: its columns made orthonormal in order (the rotation),
// their lengths along them the scale; the part of a shear across them is
// left out.
RotationScale decomposeGeneral(const glm::mat3& a, glm::vec3 signs) {
    glm::mat3 b = a;
    for (int i = 0; i < 3; ++i)
        if (signs[i] < 0.0f) b[i] = -b[i];
    glm::vec3 q[3];
    glm::vec3 u(0.0f);
    for (int i = 0; i < 3; ++i) {
        glm::vec3 c = b[i];
        for (int j = 0; j < i; ++j) c -= glm::dot(b[i], q[j]) * q[j];
        u[i] = glm::length(c);
        q[i] = u[i] > 1e-12f ? c / u[i] : glm::vec3(0.0f);
    }
    // A column scaled to nothing: its axis completes the others.
    if (u[2] <= 1e-12f) q[2] = glm::cross(q[0], q[1]);
    if (u[1] <= 1e-12f) q[1] = glm::cross(q[2], q[0]);
    if (u[0] <= 1e-12f) q[0] = glm::cross(q[1], q[2]);
    glm::mat3 r(q[0], q[1], q[2]);
    if (glm::determinant(r) < 0.0f) {
        r[2] = -r[2];
        u[2] = -u[2];
    }
    RotationScale out;
    out.rotation = eulerXYZ(r);
    for (int i = 0; i < 3; ++i) out.scale[i] = signs[i] < 0.0f ? -u[i] : u[i];
    return out;
}

bool turnsOnlyAboutZ(const glm::mat3& a) {
    float largest = 0.0f;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) largest = std::max(largest, std::fabs(a[c][r]));
    const float tolerance = 1e-6f * std::max(largest, 1.0f);
    return std::fabs(a[0][2]) <= tolerance && std::fabs(a[1][2]) <= tolerance && std::fabs(a[2][0]) <= tolerance &&
           std::fabs(a[2][1]) <= tolerance;
}

}  // namespace

LocalValues LocalValues::of(const oska::Transform& transform) {
    return LocalValues{transform.origin(), transform.localPosition(), transform.localRotation(),
                       transform.localScale()};
}

void LocalValues::applyTo(oska::Transform& transform) const {
    transform.setOrigin(origin);
    transform.setPosition(position);
    transform.setRotationRad(rotation);
    transform.setScale(scale);
}

bool valuesKeepingWorld(const oska::Transform& transform, const oska::Transform* parent, LocalValues& out) {
    const glm::mat4 parentWorld = parent ? parent->worldMatrix() : glm::mat4(1.0f);
    if (!finite(parentWorld)) return false;
    const float det = glm::determinant(glm::mat3(parentWorld));
    if (!std::isfinite(det) || std::fabs(det) < 1e-12f) return false;
    const glm::mat4 toParent = glm::inverse(parentWorld);
    if (!finite(toParent)) return false;

    LocalValues values = LocalValues::of(transform);
    values.position = glm::vec3(toParent * glm::vec4(transform.worldPosition(), 1.0f));
    // What the transform draws, in the new parent's axes.
    const glm::mat3 linear = glm::mat3(toParent) * glm::mat3(transform.worldMatrix());
    const glm::vec3 signs = transform.localScale();
    RotationScale parts;
    if (turnsOnlyAboutZ(linear)) {
        const float parentTurn = parent ? parent->worldRotation().z : 0.0f;
        parts = decomposeAboutZ(linear, signs, transform.worldRotation().z - parentTurn);
    } else {
        parts = decomposeGeneral(linear, signs);
    }
    values.rotation = parts.rotation;
    values.scale = parts.scale;
    for (const glm::vec3* v : {&values.position, &values.rotation, &values.scale})
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
    out = values;
    return true;
}

}  // namespace editor
