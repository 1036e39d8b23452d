// The light renderer's editor views of its two maps.

#include <imgui.h>

#include <memory>

#include "engine/graphics/oska_light_renderer_system.h"
#include "engine/graphics/oska_texture.h"

namespace oska {

void LightRendererSystem::inspectOcclusionMap() {
    if (m_occlusionTexture == 0) return;
    // beginUpdate may replace the texture, so the cached view is checked by size and by name; GL
    // can hand out a deleted name again, so the name alone does not prove it the same.
    if (!m_occlusionView || m_occlusionView->width != m_mapSize || m_occlusionView->id != m_occlusionTexture) {
        m_occlusionView = std::make_unique<Texture2D>(m_occlusionTexture, m_mapSize, m_mapSize);
    }
    const float half = static_cast<float>(m_mapSize) * 0.5f;
    // Swapped v coordinates turn the image upright, since GL counts rows from the bottom.
    ImGui::Image(static_cast<ImTextureID>(m_occlusionView.get()), ImVec2(half, half), ImVec2(0, 1), ImVec2(1, 0));
}

void LightRendererSystem::inspectShadowMap() {
    if (m_shadowTexture == 0) return;
    if (!m_shadowView || m_shadowView->width != m_mapSize || m_shadowView->id != m_shadowTexture) {
        m_shadowView = std::make_unique<Texture2D>(m_shadowTexture, m_mapSize, 1);
    }
    // The single row is stretched to 20 pixels to be seen.
    ImGui::Image(static_cast<ImTextureID>(m_shadowView.get()), ImVec2(static_cast<float>(m_mapSize), 20.0f));
}

}  // namespace oska
