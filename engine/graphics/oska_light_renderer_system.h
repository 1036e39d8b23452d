#pragma once
// Draws lights with occlusion and shadows. For every visible light of the
// active area three passes are recorded each fixed step: the sprites that can
// shadow it into a square occlusion map seen from the light, a warp of that
// map into a one-texel-high shadow map (one texel per direction across the
// cone), and the light's square, lit and shadowed from the shadow map, added
// into the scene framebuffer.
//
// Recording makes no GL call; the maps are built at onInitialize when the
// graphics back end runs.

#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/core/oska_system.h"
#include "engine/graphics/oska_color.h"

namespace oska {

class Area;
class LightComponent;
class RenderMaterial2;
class Texture2D;

class LightRendererSystem final : public System {
public:
    static constexpr std::uint32_t kMaxOccluders = 2730;
    // Pass names: one object each, so every user passes the same pointer.
    static constexpr char kOcclusionPass[] = "LightPass::OcclusionMap";
    static constexpr char kShadowMapPass[] = "LightPass::1DMap";
    static constexpr char kOutputPass[] = "LightPass::Output";

    LightRendererSystem();
    ~LightRendererSystem() override;
    LightRendererSystem(const LightRendererSystem&) = delete;
    LightRendererSystem& operator=(const LightRendererSystem&) = delete;

    const char* getName() const override { return "Light Renderer"; }
    void onInitialize(Engine& engine) override;
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    // Lights are drawn in the editor as they stand: gradients, flicker and
    // fades run only while the game plays, and nothing a light derives is
    // written back, so a save made in the editor keeps what the designer set.
    void onEditorUpdate(Engine& engine, Area& area) override;
    void onDeInitialize(Engine& engine) override;

    // Creates each light texture whose name is 0 and attaches it; an
    // incomplete framebuffer is logged and used all the same.
    void generateTextures();
    // Records the three passes of one light in the given colour (nothing when
    // it is culled).
    void renderLight(Engine& engine, LightComponent& light, Area& area, const Color& drawn);
    // The per-step colour of one light: gradient, flicker and on/off fade.
    // False when the light is skipped this step (faded out).
    bool updateLight(LightComponent& light, float dt);
    // The colour a light shows in editor mode: its gradient's colour at its
    // time, or its colour, when it is on; nothing when it is off.
    static Color editorColor(const LightComponent& light);

    // Editor views of the two maps.
    void inspectOcclusionMap();
    void inspectShadowMap();

    // Map size for a render width: int(0.4 x width).
    static std::uint32_t mapSizeFor(std::int32_t renderWidth);
    std::uint32_t mapSize() const { return m_mapSize; }
    // Render height over map size; scales the world into light space.
    float heightRatio() const { return m_heightRatio; }
    const glm::mat4& shadowMapProjection() const { return m_shadowProjection; }
    std::uint32_t occlusionTexture() const { return m_occlusionTexture; }
    std::uint32_t shadowMapTexture() const { return m_shadowTexture; }

    std::uint64_t lightsVisited = 0;
    std::uint64_t lightsRendered = 0;
    std::uint64_t occludersDrawnTotal = 0;

private:
    void setMapSize(std::uint32_t size);
    void deleteTextures();
    // Clears the counters and remakes the maps for the render width.
    void beginUpdate();

    std::uint32_t m_mapSize = 0;
    float m_heightRatio = 1.0f;
    std::uint32_t m_occlusionFramebuffer = 0;
    std::uint32_t m_occlusionTexture = 0;
    std::uint32_t m_shadowFramebuffer = 0;
    std::uint32_t m_shadowTexture = 0;
    AssetHandle<RenderMaterial2> m_alphaMaterial;
    AssetHandle<RenderMaterial2> m_warpMaterial;
    AssetHandle<RenderMaterial2> m_unwarpMaterial;
    glm::mat4 m_shadowProjection{1.0f};
    // The editor views' wrappers over the map textures.
    std::unique_ptr<Texture2D> m_occlusionView;
    std::unique_ptr<Texture2D> m_shadowView;
};

}  // namespace oska
