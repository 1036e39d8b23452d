#pragma once
// Draws the sprites of the active area into the scene pass: plain sprites as
// batched quads, masked sprites clipped to other sprites.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/core/oska_system.h"
#include "engine/graphics/oska_masked_mesh.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_vertex_buffer.h"

namespace oska {

class JobSystem;
class LinearAllocator;
class RenderMaterial2;
class SpriteComponent;

class SpriteRendererSystem final : public System {
public:
    // One object, so every user passes the same pointer (passes are named by address).
    static constexpr char kScenePass[] = "__RP_SCENE__";
    // The SPRITE_MASK shader's files.
    static constexpr const char* kMaskVertexPath = "assets/shaders/sprite/masked.vs";
    static constexpr const char* kMaskFragmentPath = "assets/shaders/sprite/masked.fs";

    SpriteRendererSystem() : m_maskBuffer(20) {}
    ~SpriteRendererSystem() override;

    const char* getName() const override { return "Sprite Renderer"; }
    void onInitialize(Engine& engine) override;
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onDeInitialize(Engine& engine) override;
    void onEditorUpdate(Engine& engine, Area& area) override;

    std::uint32_t plainCount() const { return m_plainCount; }
    std::uint32_t maskedCount() const { return m_maskedCount; }
    std::uint32_t maskedVertexCount() const { return m_maskedVertexCount; }
    // How many sprites the culling lists of the last step could hold: every
    // sprite of the pool, unless the step arena had no room for them all.
    std::uint32_t cullCapacity() const { return m_cullCapacity; }
    VertexBuffer& maskBuffer() { return m_maskBuffer; }
    // The material of every masked draw (sprites and particles).
    const AssetHandle<RenderMaterial2>& maskMaterial() const { return m_maskMaterial; }

    // The sprites that pass the cull this step, sorted into plain and masked
    // lists (in pool order); used by the drawing and by tests.
    struct Culled {
        SpriteComponent** plain = nullptr;
        Rect2f* plainBounds = nullptr;
        std::uint32_t plainCount = 0;
        SpriteComponent** masked = nullptr;
        Rect2f* maskedBounds = nullptr;
        std::uint32_t maskedCount = 0;
    };
    Culled cull(Engine& engine, Area& area);

private:
    void drawSprites(SpriteComponent* const* sprites, std::uint32_t count);
    void drawMaskedSprites(const Culled& culled, Area& area, LinearAllocator& scratch, JobSystem& jobs);

    std::uint32_t m_plainCount = 0;
    std::uint32_t m_maskedCount = 0;
    std::uint32_t m_cullCapacity = 0;
    AssetHandle<RenderMaterial2> m_maskMaterial;
    VertexBuffer m_maskBuffer;
    std::uint32_t m_maskedVertexCount = 0;

    // The sprite a masked sprite names as its mask, when it has one in view.
    struct MaskTarget {
        bool named = false;
        SpriteComponent* sprite = nullptr;
        Rect2f bounds{};
    };
    // Where a masked sprite's mesh lies in the scratch mesh of its part.
    struct MeshSpan {
        std::size_t part = 0;
        std::size_t firstVertex = 0;
        std::size_t vertexCount = 0;
        std::size_t firstIndex = 0;
        std::size_t indexCount = 0;
        float z = 0.0f;
    };
    // What one part of the masked sprites is built with: its mesh, and the
    // candidate list and stamps of its grid queries.
    struct MaskPart {
        MaskedMesh mesh;
        std::vector<std::uint32_t> candidates;
        std::vector<std::uint32_t> stamps;
    };
    // Scratch of the masked drawing, kept between steps.
    std::vector<MaskTarget> m_maskTargets;
    std::vector<MeshSpan> m_meshSpans;
    std::vector<MaskPart> m_maskParts;
};

}  // namespace oska
