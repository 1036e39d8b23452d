#include "engine/graphics/oska_parallax_system.h"

#include <algorithm>

#include <epoxy/gl.h>
#include <glm/mat4x4.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_render_pass.h"

namespace oska {

namespace {

void drawLayer(const Camera& camera, const glm::mat4& world, const Rect2f& region, glm::vec2 crossed,
               const ParallaxBG& layer) {
    if (!layer.texture.isLoaded() || !layer.texture->diffuse.isLoaded()) return;

    // Placed relative to the region; a size that is not positive is the region's.
    const float left = layer.bounds.x0 + region.x0;
    float width = layer.bounds.x1 - layer.bounds.x0;
    if (!(width > 0.0f)) width = region.x1 - region.x0;
    const float right = left + width;
    const float top = layer.bounds.y0 + region.y0;
    float height = layer.bounds.y1 - layer.bounds.y0;
    if (!(height > 0.0f)) height = region.y1 - region.y0;
    const float bottom = top + height;

    // The layer slides against the camera by its speed, in texture spans.
    const Rect2f& tc = layer.texture_coords;
    const float du = (tc.x0 - tc.x1) * layer.speed.x * crossed.x;
    const float dv = (tc.y0 - tc.y1) * layer.speed.y * crossed.y;

    const glm::vec4 local[4] = {{left, top, 0, 1}, {right, top, 0, 1}, {right, bottom, 0, 1}, {left, bottom, 0, 1}};
    glm::vec3 corners[4];
    for (int i = 0; i < 4; ++i) {
        const glm::vec4 p = world * local[i];
        corners[i] = glm::vec3(p.x + du, p.y + dv, ParallaxSystem::kLayerDepth);
    }

    // Culled by the bounds of all four corners, so a turned layer that shows
    // only some of its corners still draws.
    Rect2f extent(corners[0].x, corners[0].y, corners[0].x, corners[0].y);
    for (int i = 1; i < 4; ++i) extent.expand(glm::vec2(corners[i]));
    if (!camera.isRectVisible(extent, 0.0f)) return;

    const glm::vec2 uvs[4] = {{tc.x0, tc.y0}, {tc.x1, tc.y0}, {tc.x1, tc.y1}, {tc.x0, tc.y1}};
    const Color colors[4] = {layer.tint, layer.tint, layer.tint, layer.tint};
    gfx::pushQuad(ParallaxSystem::kLayerDepth, layer.texture, corners, uvs, colors);
}

}  // namespace

void ParallaxSystem::onFrameUpdate(Engine&, Area& area, float) {
    auto& pool = area.activeComponents.pool<ParallaxComponent>();
    if (pool.size() == 0) return;

    const Camera& camera = area.camera;
    gfx::beginRenderPass(kPassName, gfx::PASS_CULL_FACES);
    gfx::bindFramebuffer(GL_FRAMEBUFFER, Camera::sceneFrameBuffer().framebuffer);
    gfx::setCamera(camera);

    const glm::vec3& at = camera.position();
    for (const auto& element : pool) {
        const ParallaxComponent& c = element.value;
        const float regionWidth = c.bounds.x1 - c.bounds.x0;
        const float regionHeight = c.bounds.y1 - c.bounds.y0;
        // A region without width or height has no place for the camera in it.
        if (regionWidth == 0.0f || regionHeight == 0.0f) continue;
        const glm::mat4 world = c.owner() ? c.owner()->transform().worldMatrix() : glm::mat4(1.0f);
        const glm::vec2 crossed((at.x - c.bounds.x0) / regionWidth, (at.y - c.bounds.y0) / regionHeight);
        for (const ParallaxBG& layer : c.layers) drawLayer(camera, world, c.bounds, crossed, layer);
    }
    gfx::endRenderPass();
}

}  // namespace oska
