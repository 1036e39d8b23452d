#include "engine/ecs/oska_renderer_system.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <glm/mat2x2.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"

namespace oska {

namespace {

// Scratch lists of the masked-sprite drawing, reused every step.
struct MaskElement {
    glm::vec2 uv;
    glm::vec2 local;
    std::uint32_t layer;
};
static_assert(sizeof(MaskElement) == 20, "a mask element is 20 bytes");

std::vector<Vertex> g_vertices;
std::vector<std::uint32_t> g_indices;
std::vector<MaskElement> g_extra;

void corners(const SpriteComponent& sprite, glm::vec3 out[4]) {
    const glm::mat4& world = sprite.transform.worldMatrix();
    const glm::vec4 points[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    for (int i = 0; i < 4; ++i) out[i] = glm::vec3(world * points[i]);
}

// Corner texture coordinates with the flips applied.
void cornerUVs(const SpriteComponent& sprite, glm::vec2 out[4]) {
    const Rect2f& r = sprite.uvs;
    out[0] = {r.x0, r.y0};
    out[1] = {r.x1, r.y0};
    out[2] = {r.x1, r.y1};
    out[3] = {r.x0, r.y1};
    if (sprite.hasFlag(SpriteComponent::FLIP_X)) {
        std::swap(out[0], out[1]);
        std::swap(out[3], out[2]);
    }
    if (sprite.hasFlag(SpriteComponent::FLIP_Y)) {
        std::swap(out[0], out[3]);
        std::swap(out[1], out[2]);
    }
}

const Texture2D* diffuseOf(const SpriteComponent& sprite) {
    if (!sprite.material.isLoaded() || !sprite.material->diffuse.isLoaded()) return nullptr;
    return sprite.material->diffuse.get();
}

// The UV rectangle mapped into the atlas rectangle of the diffuse texture.
Rect2f atlasUVRect(const SpriteComponent& sprite) {
    Rect2f r = sprite.getUVRect();
    if (const Texture2D* texture = diffuseOf(sprite)) {
        const glm::vec2 in[2] = {{r.x0, r.y0}, {r.x1, r.y1}};
        glm::vec2 out[2];
        texture->mapUVs(in, out, 2);
        r = Rect2f(out[0].x, out[0].y, out[1].x, out[1].y);
    }
    return r;
}

bool overlaps(const Rect2f& a, const Rect2f& b) {
    return a.x0 <= b.x1 && a.y0 <= b.y1 && a.x1 >= b.x0 && a.y1 >= b.y0;
}

}  // namespace

SpriteRendererSystem::~SpriteRendererSystem() { m_maskMaterial.release(); }

void SpriteRendererSystem::onInitialize(Engine& engine) {
    m_maskMaterial = engine.assets().createMaterial("Sprite_Mask", SPRITE_MASK, ALPHA_BLENDING);
    // Without a GL context the sprites are still recorded, never drawn.
    if (!gfx::isInitialized()) return;
    gfx::registerStandardShader(SPRITE_MASK, "assets/shaders/sprite/masked.vs", "assets/shaders/sprite/masked.fs");
    if (m_maskBuffer.create(32)) {
        m_maskBuffer.addAttribute(6, 2, VertexBuffer::FLOAT, 0);
        m_maskBuffer.addAttribute(7, 2, VertexBuffer::FLOAT, 8);
        m_maskBuffer.addAttribute(8, 1, VertexBuffer::UNSIGNED_INT, 16);
    }
}

void SpriteRendererSystem::onDeInitialize(Engine&) {
    if (m_maskBuffer.getBuffer() != 0) m_maskBuffer.destroy();
    m_maskMaterial.release();
}

SpriteRendererSystem::Culled SpriteRendererSystem::cull(Engine& engine, Area& area) {
    Culled culled;
    auto& pool = area.activeComponents.pool<SpriteComponent>();
    const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(pool.size()), kMaxSprites);
    if (n == 0) return culled;
    LinearAllocator& scratch = engine.stepAllocator();
    culled.plain = static_cast<SpriteComponent**>(scratch.allocate(sizeof(SpriteComponent*) * n, 8));
    culled.plainBounds = static_cast<Rect2f*>(scratch.allocate(sizeof(Rect2f) * n, 8));
    culled.masked = static_cast<SpriteComponent**>(scratch.allocate(sizeof(SpriteComponent*) * n, 8));
    culled.maskedBounds = static_cast<Rect2f*>(scratch.allocate(sizeof(Rect2f) * n, 8));
    if (!culled.plain || !culled.plainBounds || !culled.masked || !culled.maskedBounds) return Culled{};

    for (auto& element : pool) {
        SpriteComponent& sprite = element.value;
        sprite.setFlag(true, SpriteComponent::CULLED);
        if (!sprite.material.isLoaded() || !sprite.material->isReady()) continue;
        const Rect2f bounds = sprite.getWorldBounds();
        if (!area.camera.isRectVisible(bounds, sprite.transform.worldPosition().z)) continue;
        if (sprite.hasFlag(SpriteComponent::MASKED)) {
            if (culled.maskedCount >= n) continue;
            culled.masked[culled.maskedCount] = &sprite;
            culled.maskedBounds[culled.maskedCount++] = bounds;
        } else {
            if (culled.plainCount >= n) continue;
            culled.plain[culled.plainCount] = &sprite;
            culled.plainBounds[culled.plainCount++] = bounds;
        }
        sprite.setFlag(false, SpriteComponent::CULLED);
    }
    return culled;
}

void SpriteRendererSystem::onFrameUpdate(Engine& engine, Area& area, float) {
    m_plainCount = m_maskedCount = m_maskedVertexCount = 0;
    const Culled culled = cull(engine, area);
    m_plainCount = culled.plainCount;
    m_maskedCount = culled.maskedCount;
    if (m_plainCount == 0) return;
    gfx::beginRenderPass(kScenePass, 85);
    gfx::setCamera(area.camera);
    gfx::bindFramebuffer(GL_FRAMEBUFFER, Camera::sceneFrameBuffer().framebuffer);
    drawSprites(culled.plain, culled.plainCount);
    if (m_maskedCount != 0) drawMaskedSprites(culled, area);
    gfx::endRenderPass();
}

void SpriteRendererSystem::onEditorUpdate(Engine& engine, Area& area) { onFrameUpdate(engine, area, 0.0f); }

void SpriteRendererSystem::drawSprites(SpriteComponent* const* sprites, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const SpriteComponent& sprite = *sprites[i];
        if (!OSKA_ASSERT(sprite.material.isLoaded(), "WTF, why are you trying to render an invalid sprite.")) continue;
        glm::vec3 positions[4];
        glm::vec2 uvs[4];
        corners(sprite, positions);
        cornerUVs(sprite, uvs);
        const Color colors[4] = {sprite.color, sprite.color, sprite.color, sprite.color};
        gfx::pushQuad(positions[0].z, sprite.material, positions, uvs, colors);
    }
}

void SpriteRendererSystem::drawMaskedSprites(const Culled& culled, Area& area) {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < culled.maskedCount; ++i) {
        SpriteComponent& masked = *culled.masked[i];
        g_vertices.clear();
        g_indices.clear();
        g_extra.clear();
        if (!diffuseOf(masked)) continue;
        m_current = &masked;
        m_currentBounds = culled.maskedBounds[i];
        if (masked.entity_mask.hasPath()) {
            Entity* target = masked.entity_mask.resolve(area);
            SpriteComponent* mask = target ? target->getComponent<SpriteComponent>() : nullptr;
            if (mask) {
                const Rect2f bounds = mask->getWorldBounds();
                if (area.camera.isRectVisible(bounds, mask->transform.worldPosition().z)) {
                    submitSprite(*mask, bounds, false);
                }
            }
        } else {
            for (std::uint32_t p = 0; p < culled.plainCount; ++p) {
                submitSprite(*culled.plain[p], culled.plainBounds[p], true);
            }
        }
        if (!g_vertices.empty() && m_maskMaterial.isLoaded()) {
            m_maskMaterial->blendMode = masked.material->blendMode;
            glm::vec3 positions[4];
            corners(masked, positions);
            gfx::pushMesh(positions[0].z, m_maskMaterial, g_vertices.data(), g_vertices.size(), g_indices.data(),
                          g_indices.size(), &m_maskBuffer, g_extra.data());
            total += g_vertices.size();
        }
    }
    m_current = nullptr;
    if (total != 0 && m_maskBuffer.getBuffer() != 0 && m_maskBuffer.vertexCount() < total) {
        m_maskBuffer.resize(static_cast<std::uint32_t>(total));
    }
    m_maskedVertexCount = static_cast<std::uint32_t>(total);
}

void SpriteRendererSystem::submitSprite(SpriteComponent& mask, const Rect2f& maskBounds, bool checkTags) {
    SpriteComponent& m = *m_current;
    // The cheap overlap test first: most candidates fail it.
    if (!overlaps(maskBounds, m_currentBounds)) return;
    const Texture2D* maskTexture = diffuseOf(mask);
    if (!maskTexture) return;
    if (checkTags && !hasCommonTag(m.mask_layers, mask.mask_layers)) return;
    const SpriteComponent::WorldAxes axes = mask.getWorldAxes();
    glm::mat2 inverse;
    if (!invert2x2(axes.axes, inverse)) return;
    const Rect2f r = atlasUVRect(mask);

    glm::vec3 positions[4];
    glm::vec2 uvs[4];
    corners(m, positions);
    cornerUVs(m, uvs);
    const Texture2D* texture = diffuseOf(m);
    glm::vec2 atlasUVs[4];
    texture->mapUVs(uvs, atlasUVs, 4);

    const auto k = static_cast<std::uint32_t>(g_vertices.size());
    for (int c = 0; c < 4; ++c) {
        Vertex v;
        v.position = glm::vec4(positions[c], 1.0f);
        v.uv = atlasUVs[c];
        v.color = glm::vec4(m.color.r, m.color.g, m.color.b, m.color.a);
        v.fourth = glm::vec4(0.0f);
        v.third = glm::vec4(0.0f);
        v.layer = texture->id;
        g_vertices.push_back(v);
    }
    for (std::uint32_t index : {k, k + 1, k + 2, k, k + 2, k + 3}) g_indices.push_back(index);
    for (int c = 0; c < 4; ++c) {
        const SpriteLocalPoint p = worldToUV(glm::vec2(positions[c]), inverse, axes.origin, r);
        g_extra.push_back(MaskElement{p.uv, p.local, maskTexture->id});
    }
}

}  // namespace oska
