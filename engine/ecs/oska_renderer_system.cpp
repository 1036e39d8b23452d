#include "engine/ecs/oska_renderer_system.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <glm/mat2x2.hpp>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_allocator.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_masked_mesh.h"
#include "engine/graphics/oska_mask_grid.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"

namespace oska {

namespace {

// Scratch mesh of the masked-sprite drawing, reused every step.
MaskedMesh g_mesh;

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

bool overlaps(const Rect2f& a, const Rect2f& b) { return a.x0 <= b.x1 && a.y0 <= b.y1 && a.x1 >= b.x0 && a.y1 >= b.y0; }

}  // namespace

SpriteRendererSystem::~SpriteRendererSystem() { m_maskMaterial.release(); }

void SpriteRendererSystem::onInitialize(Engine& engine) {
    m_maskMaterial = engine.assets().createMaterial("Sprite_Mask", SPRITE_MASK, ALPHA_BLENDING);
    // Without a GL context the sprites are still recorded, never drawn.
    if (!gfx::isInitialized()) return;
    gfx::registerStandardShader(SPRITE_MASK, "assets/shaders/sprite/masked.vs", "assets/shaders/sprite/masked.fs");
    // The batch writes a masked run's extra elements beside its vertices: one
    // element for every vertex a batch can hold.
    if (m_maskBuffer.create(static_cast<std::uint32_t>(gfx::kBatchVertices))) {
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
    // One list of pointers and one of bounds, as long as the step arena
    // allows (every sprite of the pool when it has room): plain sprites fill
    // them from the front, masked ones from the back.
    LinearAllocator& scratch = engine.stepAllocator();
    const std::uint64_t free = scratch.size() > scratch.offset() ? scratch.size() - scratch.offset() : 0;
    constexpr std::uint64_t kEntry = sizeof(SpriteComponent*) + sizeof(Rect2f);
    const std::uint64_t fits = free > 64 ? (free - 64) / kEntry : 0;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(pool.size(), fits));
    m_cullCapacity = n;
    if (n == 0) {
        for (auto& element : pool) element.value.setFlag(true, SpriteComponent::CULLED);
        return culled;
    }
    auto** sprites = static_cast<SpriteComponent**>(scratch.allocate(sizeof(SpriteComponent*) * n, 8));
    auto* bounds = static_cast<Rect2f*>(scratch.allocate(sizeof(Rect2f) * n, 8));
    if (!sprites || !bounds) return Culled{};
    std::uint32_t back = n;  // masked sprites take [back, n)

    for (auto& element : pool) {
        SpriteComponent& sprite = element.value;
        sprite.setFlag(true, SpriteComponent::CULLED);
        if (culled.plainCount == back) continue;  // the lists are full
        if (!sprite.material.isLoaded() || !sprite.material->isReady()) continue;
        const Rect2f box = sprite.getWorldBounds();
        if (!area.camera.isRectVisible(box, sprite.transform.worldPosition().z)) continue;
        const std::uint32_t at = sprite.hasFlag(SpriteComponent::MASKED) ? --back : culled.plainCount++;
        sprites[at] = &sprite;
        bounds[at] = box;
        sprite.setFlag(false, SpriteComponent::CULLED);
    }
    // The masked ones were taken from the back: back into pool order.
    std::reverse(sprites + back, sprites + n);
    std::reverse(bounds + back, bounds + n);
    culled.plain = sprites;
    culled.plainBounds = bounds;
    culled.masked = sprites + back;
    culled.maskedBounds = bounds + back;
    culled.maskedCount = n - back;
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
    if (m_maskedCount != 0) drawMaskedSprites(culled, area, engine.stepAllocator());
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

void SpriteRendererSystem::drawMaskedSprites(const Culled& culled, Area& area, LinearAllocator& scratch) {
    const MaskGrid grid = MaskGrid::build(culled.plainBounds, culled.plainCount, scratch);
    // Candidates of one masked sprite, each once (stamped with the masked
    // sprite's number), drawn in list order like a walk over every plain one.
    auto* candidates = static_cast<std::uint32_t*>(scratch.allocate(sizeof(std::uint32_t) * culled.plainCount, 4));
    auto* stamps = static_cast<std::uint32_t*>(scratch.allocate(sizeof(std::uint32_t) * culled.plainCount, 4));
    const bool useGrid = grid.valid() && candidates && stamps;
    if (useGrid) std::fill(stamps, stamps + culled.plainCount, 0u);

    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < culled.maskedCount; ++i) {
        SpriteComponent& masked = *culled.masked[i];
        g_mesh.clear();
        if (!diffuseOf(masked.material)) continue;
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
        } else if (useGrid) {
            const std::uint32_t found = grid.query(m_currentBounds, i + 1, stamps, candidates);
            std::sort(candidates, candidates + found);
            for (std::uint32_t k = 0; k < found; ++k) {
                const std::uint32_t p = candidates[k];
                submitSprite(*culled.plain[p], culled.plainBounds[p], true);
            }
        } else {
            for (std::uint32_t p = 0; p < culled.plainCount; ++p) {
                submitSprite(*culled.plain[p], culled.plainBounds[p], true);
            }
        }
        if (!g_mesh.vertices.empty() && m_maskMaterial.isLoaded()) {
            m_maskMaterial->blendMode = masked.material->blendMode;
            glm::vec3 positions[4];
            corners(masked, positions);
            gfx::pushMesh(positions[0].z, m_maskMaterial, g_mesh.vertices.data(), g_mesh.vertices.size(),
                          g_mesh.indices.data(), g_mesh.indices.size(), &m_maskBuffer, g_mesh.extra.data());
            total += g_mesh.vertices.size();
        }
    }
    m_current = nullptr;
    m_maskedVertexCount = static_cast<std::uint32_t>(total);
}

void SpriteRendererSystem::submitSprite(SpriteComponent& mask, const Rect2f& maskBounds, bool checkTags) {
    SpriteComponent& m = *m_current;
    // The cheap overlap test first: most candidates fail it.
    if (!overlaps(maskBounds, m_currentBounds)) return;
    if (checkTags && !hasCommonTag(m.mask_layers, mask.mask_layers)) return;
    glm::vec3 positions[4];
    glm::vec2 uvs[4];
    corners(m, positions);
    cornerUVs(m, uvs);
    const Texture2D* texture = diffuseOf(m.material);
    glm::vec2 atlasUVs[4];
    texture->mapUVs(uvs, atlasUVs, 4);
    g_mesh.appendQuad(positions, atlasUVs, m.color, texture->id, mask);
}

}  // namespace oska
