/*
 * Works out where a sprite's quad lies in the world and which part of its texture it shows. The
 * world matrix gives the bounds and axes; invert2x2 reverses those axes so that worldToUV can take
 * a world point back into the unit square and on into a texture rectangle such as the one from
 * getUVRect.
 */
#include "engine/graphics/oska_sprite_component.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/ecs/oska_entity.h"

namespace oska {

void SpriteComponent::attach(Entity& entity) { transform.setParent(&entity.transform()); }

Rect2f SpriteComponent::getWorldBounds() const {
    const glm::mat4& world = transform.worldMatrix();
    static constexpr glm::vec4 kCorners[4] = {
        {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}};
    const glm::vec4 first = world * kCorners[0];
    // Starts from a real corner; an empty rectangle at (0, 0) would pull the world origin into the
    // bounds.
    Rect2f bounds(first.x, first.y, first.x, first.y);
    for (int i = 1; i < 4; ++i) {
        const glm::vec4 p = world * kCorners[i];
        bounds.expand(glm::vec2(p.x, p.y));
    }
    return bounds;
}

SpriteComponent::WorldAxes SpriteComponent::getWorldAxes() const {
    const glm::mat4& world = transform.worldMatrix();
    const glm::vec4 origin = world * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // Subtracting the origin removes the translation, leaving the edge alone.
    const glm::vec4 x = world * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f) - origin;
    const glm::vec4 y = world * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f) - origin;
    WorldAxes result;
    result.axes = glm::mat2(glm::vec2(x.x, x.y), glm::vec2(y.x, y.y));
    result.origin = glm::vec2(origin.x, origin.y);
    return result;
}

Rect2f SpriteComponent::shownUVs() const {
    Rect2f r = m_showsEditorFrame ? m_editorFrame : uvs;
    // Measured from the start chosen above: 0.25 with 3 repeats ends at 3.25.
    if (m_editorRepeatU) r.x1 = r.x0 + *m_editorRepeatU;
    if (m_editorRepeatV) r.y1 = r.y0 + *m_editorRepeatV;
    return r;
}

Rect2f SpriteComponent::getUVRect() const {
    Rect2f r = shownUVs();
    if (flags & FLIP_X) std::swap(r.x0, r.x1);
    if (flags & FLIP_Y) std::swap(r.y0, r.y1);
    return r;
}

bool invert2x2(const glm::mat2& m, glm::mat2& out) {
    // Columns come first in glm, so m[1][0] is the y axis's x. Axes (2, 0) and (0, 4) give 8 and
    // the inverse (0.5, 0), (0, 0.25).
    const float det = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    if (det == 0.0f || std::isnan(det)) return false;
    const float inv = 1.0f / det;
    out = glm::mat2(glm::vec2(m[1][1] * inv, -m[0][1] * inv), glm::vec2(-m[1][0] * inv, m[0][0] * inv));
    return true;
}

bool hasCommonTag(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (const std::string& tag : a) {
        if (std::find(b.begin(), b.end(), tag) != b.end()) return true;
    }
    return false;
}

SpriteLocalPoint worldToUV(const glm::vec2& point, const glm::mat2& inverseAxes, const glm::vec2& origin,
                           const Rect2f& uvRect) {
    // Not clamped: a point outside the quad gives values outside 0 to 1.
    const glm::vec2 local = inverseAxes * (point - origin);
    return {local, glm::vec2(uvRect.x0 + (uvRect.x1 - uvRect.x0) * local.x,
                             uvRect.y0 + (uvRect.y1 - uvRect.y0) * local.y)};
}

}  // namespace oska
