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
#include "engine/threading/oska_task_runner.h"

namespace oska {

namespace {

// At least this many masked sprites have their meshes built in parts on the
// job system.
constexpr std::size_t kParallelMaskedSprites = 64;

// A masked sprite's quad: its corners and their texture coordinates in the atlas.
struct MaskedQuad {
    const SpriteComponent* sprite = nullptr;
    Rect2f bounds{};
    glm::vec3 positions[4]{};
    glm::vec2 atlasUVs[4]{};
    std::uint32_t layer = 0;
};

void corners(const SpriteComponent& sprite, glm::vec3 out[4]) {
    const glm::mat4& world = sprite.transform.worldMatrix();
    const glm::vec4 points[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    for (int i = 0; i < 4; ++i) out[i] = glm::vec3(world * points[i]);
}

// Corner texture coordinates with the flips applied.
void cornerUVs(const SpriteComponent& sprite, glm::vec2 out[4]) {
    const Rect2f r = sprite.shownUVs();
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

// Adds the masked quad clipped to one mask sprite, when their bounds overlap
// and (checkTags) they share a mask layer.
void clipToMask(MaskedMesh& mesh, const MaskedQuad& quad, const SpriteComponent& mask, const Rect2f& maskBounds,
                bool checkTags) {
    // The cheap overlap test first: most candidates fail it.
    if (!overlaps(maskBounds, quad.bounds)) return;
    if (checkTags && !hasCommonTag(quad.sprite->mask_layers, mask.mask_layers)) return;
    mesh.appendQuad(quad.positions, quad.atlasUVs, quad.sprite->color, quad.layer, mask);
}

}  // namespace

SpriteRendererSystem::~SpriteRendererSystem() { m_maskMaterial.release(); }

void SpriteRendererSystem::onInitialize(Engine& engine) {
    m_maskMaterial = engine.assets().createMaterial("Sprite_Mask", SPRITE_MASK, ALPHA_BLENDING);
    // Without a GL context the sprites are still recorded, never drawn.
    if (!gfx::isInitialized()) return;
    gfx::registerStandardShader(SPRITE_MASK, kMaskVertexPath, kMaskFragmentPath);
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
    if (m_maskedCount != 0) drawMaskedSprites(culled, area, engine.stepAllocator(), engine.jobs());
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

void SpriteRendererSystem::drawMaskedSprites(const Culled& culled, Area& area, LinearAllocator& scratch,
                                             JobSystem& jobs) {
    const std::uint32_t count = culled.maskedCount;
    const MaskGrid grid = MaskGrid::build(culled.plainBounds, culled.plainCount, scratch);
    // A sprite named as the mask is looked up here, before the meshes are
    // built: the lookup may touch the area.
    m_maskTargets.assign(count, MaskTarget{});
    m_meshSpans.assign(count, MeshSpan{});
    MaskTarget* named = m_maskTargets.data();
    MeshSpan* spans = m_meshSpans.data();
    for (std::uint32_t i = 0; i < count; ++i) {
        SpriteComponent& masked = *culled.masked[i];
        if (!masked.entity_mask.hasPath()) continue;
        named[i].named = true;
        if (!diffuseOf(masked.material)) continue;  // not drawn
        // Looked for again once the area's entities changed: a mask entity
        // deleted and brought back by an undo masks again.
        Entity* target = masked.entity_mask.get(area);
        SpriteComponent* mask = target && target->isActive() ? target->getComponent<SpriteComponent>() : nullptr;
        if (!mask) continue;
        const Rect2f bounds = mask->getWorldBounds();
        if (area.camera.isRectVisible(bounds, mask->transform.worldPosition().z)) {
            named[i].sprite = mask;
            named[i].bounds = bounds;
        }
    }

    // The meshes are built in parts, each into its own scratch mesh, with its
    // own candidate list and stamps for the grid (candidates of one masked
    // sprite are taken each once, stamped with its number, and drawn in list
    // order like a walk over every plain one).
    const std::size_t ways = taskWays(&jobs);
    const std::size_t parts =
        ways > 1 && count >= kParallelMaskedSprites ? std::min<std::size_t>(ways * 2, count / 16) : 1;
    if (m_maskParts.size() < parts) m_maskParts.resize(parts);
    const bool useGrid = grid.valid();

    runTasks(&jobs, parts, [&](std::size_t p) {
        MaskPart& part = m_maskParts[p];
        MaskedMesh& mesh = part.mesh;
        mesh.clear();
        if (useGrid) {
            part.candidates.resize(culled.plainCount);
            part.stamps.assign(culled.plainCount, 0u);
        }
        const std::uint32_t end = static_cast<std::uint32_t>(count * (p + 1) / parts);
        for (std::uint32_t i = static_cast<std::uint32_t>(count * p / parts); i < end; ++i) {
            SpriteComponent& masked = *culled.masked[i];
            MeshSpan& span = spans[i];
            span = MeshSpan{};
            span.part = p;
            span.firstVertex = mesh.vertices.size();
            span.firstIndex = mesh.indices.size();
            const Texture2D* texture = diffuseOf(masked.material);
            if (!texture) continue;
            // The masked sprite's quad is the same under every mask.
            MaskedQuad quad;
            quad.sprite = &masked;
            quad.bounds = culled.maskedBounds[i];
            corners(masked, quad.positions);
            glm::vec2 uvs[4];
            cornerUVs(masked, uvs);
            texture->mapUVs(uvs, quad.atlasUVs, 4);
            quad.layer = texture->id;
            span.z = quad.positions[0].z;
            if (named[i].named) {
                if (named[i].sprite) clipToMask(mesh, quad, *named[i].sprite, named[i].bounds, false);
            } else if (useGrid) {
                std::uint32_t* candidates = part.candidates.data();
                const std::uint32_t found = grid.query(quad.bounds, i + 1, part.stamps.data(), candidates);
                std::sort(candidates, candidates + found);
                for (std::uint32_t k = 0; k < found; ++k) {
                    const std::uint32_t c = candidates[k];
                    clipToMask(mesh, quad, *culled.plain[c], culled.plainBounds[c], true);
                }
            } else {
                for (std::uint32_t c = 0; c < culled.plainCount; ++c) {
                    clipToMask(mesh, quad, *culled.plain[c], culled.plainBounds[c], true);
                }
            }
            span.vertexCount = mesh.vertices.size() - span.firstVertex;
            span.indexCount = mesh.indices.size() - span.firstIndex;
            // Indices count from the sprite's own first vertex.
            const auto base = static_cast<std::uint32_t>(span.firstVertex);
            for (std::size_t k = span.firstIndex; k < mesh.indices.size(); ++k) mesh.indices[k] -= base;
        }
    });

    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count && m_maskMaterial.isLoaded(); ++i) {
        const MeshSpan& span = spans[i];
        if (span.vertexCount == 0) continue;
        const MaskedMesh& mesh = m_maskParts[span.part].mesh;
        m_maskMaterial->blendMode = culled.masked[i]->material->blendMode;
        gfx::pushMesh(span.z, m_maskMaterial, mesh.vertices.data() + span.firstVertex, span.vertexCount,
                      mesh.indices.data() + span.firstIndex, span.indexCount, &m_maskBuffer,
                      mesh.extra.data() + span.firstVertex);
        total += span.vertexCount;
    }
    m_maskedVertexCount = static_cast<std::uint32_t>(total);
}

}  // namespace oska
