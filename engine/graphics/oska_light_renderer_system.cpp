/*
 * Turns each visible light into three recorded passes: sprites into the occlusion map, that map
 * into the one-row shadow map, and the lit square into the scene. An update starts with
 * beginUpdate, which fits the maps to the render width; during play updateLight then advances the
 * light's colour, while the editor takes editorColor, and renderLight culls and records. The
 * lights share the two maps, so the three passes of one light must be recorded together and in
 * order before the next light's. Materials are made even without a graphics back end, so recording
 * works there too.
 */
#include "engine/graphics/oska_light_renderer_system.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/core/oska_random.h"
#include "engine/data_structures/oska_log.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"

namespace oska {

namespace {

// Touching edges count as overlapping; a NaN coordinate fails its comparison, so such a sprite is
// left out.
bool overlaps(const Rect2f& sprite, const Rect2f& rect) {
    return sprite.x1 >= rect.x0 && sprite.y1 >= rect.y0 && sprite.x0 <= rect.x1 && sprite.y0 <= rect.y1;
}

// Times outside [0, 1): wrapped (sign kept, then moved into [0, 1)) or
// clamped; a time that is not a number starts again from 0.
float advanceGradient(LightComponent& light, float dt) {
    float t = light.interpTime + dt * light.interpTimescale;
    if (std::isnan(t) || std::isinf(t)) {
        if (!light.interpEndRepeat) light.interpPlaying = false;
        return 0.0f;
    }
    if (t >= 1.0f || t < 0.0f) {
        if (light.interpEndRepeat) {
            // With repeat, 1.25 becomes 0.25 and -0.25 becomes 0.75; without it, 1.25 ends at 1
            // and playback stops.
            t = std::fmod(t, 1.0f);
            if (t < 0.0f) t += 1.0f;
        } else {
            t = std::clamp(t, 0.0f, 1.0f);
            light.interpPlaying = false;
        }
    }
    return t;
}

// The transformed depth is replaced by z, so a quad stays flat at the depth its pass wants
// whatever the matrix holds.
glm::vec3 corner(const glm::mat4& m, float x, float y, float z) {
    const glm::vec4 p = m * glm::vec4(x, y, 0.0f, 1.0f);
    return glm::vec3(p.x, p.y, z);
}

}  // namespace

// A width of 1366 gives 546.4, cut to 546. The signed step matters because converting a negative
// float straight to an unsigned type is undefined.
std::uint32_t LightRendererSystem::mapSizeFor(std::int32_t renderWidth) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(0.4f * static_cast<float>(renderWidth)));
}

LightRendererSystem::LightRendererSystem() { setMapSize(mapSizeFor(Camera::renderWidth())); }

LightRendererSystem::~LightRendererSystem() {
    // Handles and GL objects are released at onDeInitialize, while the asset
    // manager and the context still exist; this only frees memory.
    m_alphaMaterial.release();
    m_warpMaterial.release();
    m_unwarpMaterial.release();
}

// Does not touch the textures: a caller that changes the size must also delete them, as
// beginUpdate does. For 1920 x 1080 the size is 768 and the ratio 1080 / 768 = 1.406. The
// projection maps one unit to one texel across, with y running down over the single row.
void LightRendererSystem::setMapSize(std::uint32_t size) {
    m_mapSize = size;
    m_heightRatio = size ? static_cast<float>(Camera::renderHeight()) / static_cast<float>(size) : 1.0f;
    m_shadowProjection = glm::ortho(0.0f, static_cast<float>(size), 1.0f, 0.0f, -1.0f, 1.0f);
}

void LightRendererSystem::onInitialize(Engine& engine) {
    Assets& assets = engine.assets();
    // Made before the back-end check, because renderLight uses them even when nothing reaches the
    // screen.
    m_alphaMaterial = assets.createMaterial("Lighting_Alpha", LIGHTING_ALPHA, ALPHA_BLENDING);
    m_warpMaterial = assets.createMaterial("Lighting_Warp", LIGHTING_WARP, ALPHA_BLENDING);
    m_unwarpMaterial = assets.createMaterial("Lighting_UnWarp", LIGHTING_UNWARP, ADDITIVE_BLENDING);
    if (!gfx::isInitialized()) return;  // recorded, never drawn
    // The framebuffers must exist first: generateTextures attaches the new textures to them.
    glGenFramebuffers(1, &m_occlusionFramebuffer);
    glGenFramebuffers(1, &m_shadowFramebuffer);
    generateTextures();
}

void LightRendererSystem::deleteTextures() {
    if (gfx::isInitialized()) {
        if (m_occlusionTexture) glDeleteTextures(1, &m_occlusionTexture);
        if (m_shadowTexture) glDeleteTextures(1, &m_shadowTexture);
    }
    // Zero is the mark generateTextures looks for, so the names are cleared with or without a back
    // end. The framebuffers stay and get the new textures attached.
    m_occlusionTexture = m_shadowTexture = 0;
}

void LightRendererSystem::onDeInitialize(Engine&) {
    if (gfx::isInitialized()) {
        if (m_occlusionFramebuffer) glDeleteFramebuffers(1, &m_occlusionFramebuffer);
        if (m_shadowFramebuffer) glDeleteFramebuffers(1, &m_shadowFramebuffer);
    }
    m_occlusionFramebuffer = m_shadowFramebuffer = 0;
    deleteTextures();
    m_occlusionView.reset();
    m_shadowView.reset();
    m_alphaMaterial.release();
    m_warpMaterial.release();
    m_unwarpMaterial.release();
}

void LightRendererSystem::generateTextures() {
    if (!gfx::isInitialized()) return;
    const GLsizei s = static_cast<GLsizei>(m_mapSize);
    // Acts on whatever texture is bound, so it must follow glBindTexture. The maps have no
    // mipmaps, and the default minifying filter would leave them incomplete.
    auto parameters = [] {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    };
    if (m_occlusionTexture == 0) {
        glGenTextures(1, &m_occlusionTexture);
        glBindTexture(GL_TEXTURE_2D, m_occlusionTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, s, s, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        parameters();
        glBindFramebuffer(GL_FRAMEBUFFER, m_occlusionFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_occlusionTexture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            log(LOG_ERROR, "oska::LightRendererSystem::generateTextures", __LINE__,
                "Unable to generate light renderer occlusion texture");
        }
    }
    if (m_shadowTexture == 0) {
        glGenTextures(1, &m_shadowTexture);
        glBindTexture(GL_TEXTURE_2D, m_shadowTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16F, s, 1, 0, GL_RED, GL_FLOAT, nullptr);
        parameters();
        glBindFramebuffer(GL_FRAMEBUFFER, m_shadowFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_shadowTexture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            log(LOG_ERROR, "oska::LightRendererSystem::generateTextures", __LINE__,
                "Unable to generate light renderer 1D map texture");
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Order matters: the gradient sets the target colour and the flicker sets light_on before the last
// part moves current_color. An unfaded light that is off still returns true; its zero alpha makes
// renderLight return.
bool LightRendererSystem::updateLight(LightComponent& light, float dt) {
    if (!light.single_color) {
        if (light.interpPlaying) light.interpTime = advanceGradient(light, dt);
        light.color = light.interpColor.evaluate(light.interpTime);
    }
    if (light.flicker_active) {
        light.flicker_timer -= dt;
        // The negated test also fires on NaN, which then gets a fresh time. The rest of an overrun
        // is dropped, so a call toggles at most once.
        if (!(light.flicker_timer >= 0.0f)) {
            light.light_on = !light.light_on;
            const float u = randomUnit();
            const glm::vec2& lo = light.min_restart_timers;  // (off, on)
            const glm::vec2& hi = light.max_restart_timers;
            // Picked for the new state: on, with limits 0.5 to 1.5 and u 0.25, gives 0.75. Limits
            // of 0 toggle the light at every step whose dt is positive.
            light.flicker_timer = light.light_on ? lo.y + u * (hi.y - lo.y) : lo.x + u * (hi.x - lo.x);
        }
    }
    Color& current = light.current_color;
    const Color& target = light.color;
    if (!light.color_interp_active) {
        current = light.light_on ? target : Color(0.0f, 0.0f, 0.0f, 0.0f);
    } else if (light.light_on) {
        // Each step covers the share m of the remaining distance: with 0.1, a channel going from 0
        // to 1 reads 0.1, 0.19, 0.271. Alpha jumps at once, since renderLight skips a zero alpha.
        const float m = light.color_interp_mod;
        current.r += (target.r - current.r) * m;
        current.g += (target.g - current.g) * m;
        current.b += (target.b - current.b) * m;
        current.a = target.a;
    } else {
        // The fade only nears zero, so a cutoff ends it: white at m 0.1 needs 98 steps to fall
        // below it. Alpha is kept until then, or the light would vanish at the first step.
        if (current.r + current.g + current.b < 0.0001f) {
            current.a = 0.0f;
            return false;
        }
        const float m = light.color_interp_mod;
        current.r -= current.r * m;
        current.g -= current.g * m;
        current.b -= current.b * m;
    }
    return true;
}

void LightRendererSystem::beginUpdate() {
    lightsVisited = lightsRendered = occludersDrawnTotal = 0;
    const std::uint32_t s = mapSizeFor(Camera::renderWidth());
    if (s != m_mapSize) {
        // The size is set before the textures are remade because generateTextures reads m_mapSize.
        // Without a back end the names stay 0 and that call returns at once in each update.
        setMapSize(s);
        deleteTextures();
    }
    if (m_occlusionTexture == 0 || m_shadowTexture == 0) generateTextures();
}

void LightRendererSystem::onFrameUpdate(Engine& engine, Area& area, float dt) {
    beginUpdate();
    for (auto& element : area.activeComponents.pool<LightComponent>()) {
        LightComponent& light = element.value;
        ++lightsVisited;
        light.occluders_drawn = 0;
        if (!updateLight(light, dt)) continue;
        renderLight(engine, light, area, light.current_color);
    }
}

Color LightRendererSystem::editorColor(const LightComponent& light) {
    if (!light.light_on) return Color(0.0f, 0.0f, 0.0f, 0.0f);
    return light.single_color ? light.color : light.interpColor.evaluate(light.interpTime);
}

void LightRendererSystem::onEditorUpdate(Engine& engine, Area& area) {
    beginUpdate();
    for (auto& element : area.activeComponents.pool<LightComponent>()) {
        LightComponent& light = element.value;
        ++lightsVisited;
        light.occluders_drawn = 0;
        renderLight(engine, light, area, editorColor(light));
    }
}

void LightRendererSystem::renderLight(Engine& engine, LightComponent& light, Area& area, const Color& drawn) {
    if (drawn.a8() == 0) return;
    if (!area.camera.isRectVisible(light.getWorldBounds(), 0.0f)) return;
    // Called for its effect on light.geometry; the returned matrix is read from there later.
    light.getLightToWorld(static_cast<float>(Camera::renderWidth()) / static_cast<float>(Camera::renderHeight()),
                          m_heightRatio);
    const LightGeometry& g = light.geometry;
    if (!area.camera.isRectVisible(g.occlusion_rect, 0.0f)) return;
    // Degenerate geometry (zero scale, an arc whose tangent blows up) is not drawn.
    if (!(std::fabs(g.warp_scale) <= 100000.0f) || !std::isfinite(g.y_offset) || !std::isfinite(g.quad_size)) return;

    const std::int32_t size = static_cast<std::int32_t>(m_mapSize);
    const float fsize = static_cast<float>(m_mapSize);

    // 1. The occluders seen from the light.
    gfx::beginRenderPass(kOcclusionPass, gfx::PASS_CUSTOM_MATERIAL);
    gfx::useCustomMaterial(m_alphaMaterial);
    gfx::bindFramebuffer(GL_FRAMEBUFFER, m_occlusionFramebuffer);
    gfx::pushViewport(0, 0, size, size);
    // Clears what the previous light drew, as the map is shared. With no occluders the pass still
    // runs, leaving an empty map and a light without shadows.
    gfx::pushClear(0.0f, 0.0f, 0.0f, 0.0f);
    if (light.draw_extents) DebugDraw::rect(g.occlusion_rect, Color(1.0f, 1.0f, 1.0f, 1.0f));
    auto& sprites = area.activeComponents.pool<SpriteComponent>();
    // Caps the sprites examined, not the ones kept: those past the first 2730 in the pool cast no
    // shadow, even if earlier ones were filtered out.
    const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(sprites.size()), kMaxOccluders);
    if (n != 0) {
        LinearAllocator& scratch = engine.stepAllocator();
        LinearAllocatorMarker marker(scratch);
        auto** kept = static_cast<SpriteComponent**>(scratch.allocate(sizeof(SpriteComponent*) * n, 8));
        std::uint32_t k = 0;
        std::uint32_t examined = 0;
        // Without scratch memory k stays 0 and the light is drawn unshadowed.
        if (kept) {
            for (auto& element : sprites) {
                if (examined++ >= n) break;
                SpriteComponent& sprite = element.value;
                if ((light.ignored_sprite_flags & sprite.ignored_light_flags) != 0) continue;
                // The drawing loop below dereferences material and diffuse untested, so this check
                // must hold for every kept sprite.
                if (!sprite.material.isLoaded() || !sprite.material->diffuse.isLoaded()) continue;
                if (!overlaps(sprite.getWorldBounds(), g.occlusion_rect)) continue;
                kept[k++] = &sprite;
            }
        }
        if (k != 0) {
            light.occluders_drawn = k;
            gfx::setPassMatrices(g.light_projection, g.light_view);
            // The list needs its final count here, hence the separate collecting loop.
            gfx::QuadList list = gfx::beginQuadList(-10.0f, m_alphaMaterial, k);
            for (std::uint32_t i = 0; i < k; ++i) {
                const SpriteComponent& sprite = *kept[i];
                const glm::mat4& world = sprite.transform.worldMatrix();
                const glm::vec3 positions[4] = {corner(world, 0, 0, -10.0f), corner(world, 1, 0, -10.0f),
                                                corner(world, 1, 1, -10.0f), corner(world, 0, 1, -10.0f)};
                const Rect2f r = sprite.shownUVs();
                glm::vec2 uvs[4] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
                // Swaps the corners that share a v, so position (0, 0) gets x1 and (1, 0) gets x0;
                // both flips together turn the image by half a turn.
                if (sprite.hasFlag(SpriteComponent::FLIP_X)) {
                    std::swap(uvs[0], uvs[1]);
                    std::swap(uvs[2], uvs[3]);
                }
                if (sprite.hasFlag(SpriteComponent::FLIP_Y)) {
                    std::swap(uvs[0], uvs[3]);
                    std::swap(uvs[1], uvs[2]);
                }
                const Color colors[4] = {sprite.color, sprite.color, sprite.color, sprite.color};
                list.setQuad(i, positions, uvs, colors, sprite.material->diffuse.get());
            }
            list.end();
        }
    }
    gfx::endRenderPass();

    const ShaderUniformValue textureUnit(std::int32_t{1});
    const ShaderUniformValue resolution(glm::vec2(fsize, fsize));
    const ShaderUniformValue halfArc(light.cone_angle * 0.5f);
    // The signed offset is split so that at most one part is above 0: -0.083 gives outer 0.083 and
    // inner 0, while 0.5 gives outer 0 and inner 0.5. The warp and output passes get the same
    // values, so the shadow map is read on the terms it was written.
    const ShaderUniformValue offsetOuter(std::max(-g.y_offset, 0.0f));
    const ShaderUniformValue offsetInner(std::max(g.y_offset, 0.0f));
    const ShaderUniformValue scale(g.warp_scale);
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);

    // 2. The occlusion square warped into one texel per direction.
    gfx::beginRenderPass(kShadowMapPass, gfx::PASS_CUSTOM_MATERIAL);
    gfx::useCustomMaterial(m_warpMaterial);
    gfx::bindFramebuffer(GL_DRAW_FRAMEBUFFER, m_shadowFramebuffer);
    gfx::pushViewport(0, 0, size, 1);
    gfx::setPassMatrices(m_shadowProjection, glm::mat4(1.0f));
    gfx::bindPassTexture(1, m_occlusionTexture);
    gfx::addPassUniform("uTexture", textureUnit);
    gfx::addPassUniform("uResolution", resolution);
    gfx::addPassUniform("uHalfArc", halfArc);
    gfx::addPassUniform("uY_offset_outer", offsetOuter);
    gfx::addPassUniform("uY_offset_inner", offsetInner);
    gfx::addPassUniform("uScale", scale);
    {
        // Fills the size x 1 viewport exactly; y = 1 is the bottom under m_shadowProjection, where
        // v is 0.
        const glm::vec3 positions[4] = {{0.0f, 1.0f, 0.0f}, {fsize, 1.0f, 0.0f}, {fsize, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        const glm::vec2 uvs[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        const Color colors[4] = {white, white, white, white};
        gfx::pushQuad(0.0f, m_warpMaterial, positions, uvs, colors);
    }
    gfx::endRenderPass();

    // 3. The light's square, lit and shadowed, added into the scene.
    gfx::beginRenderPass(kOutputPass, gfx::PASS_CUSTOM_MATERIAL);
    gfx::useCustomMaterial(m_unwarpMaterial);
    gfx::bindFramebuffer(GL_FRAMEBUFFER, Camera::sceneFrameBuffer().framebuffer);
    gfx::pushViewport(0, 0, Camera::renderWidth(), Camera::renderHeight());
    gfx::setCamera(area.camera);
    gfx::bindPassTexture(1, m_shadowTexture);
    gfx::addPassUniform("uTexture", textureUnit);
    gfx::addPassUniform("uResolution", resolution);
    gfx::addPassUniform("uPower", ShaderUniformValue(light.falloff_coeff));
    gfx::addPassUniform("uHalfArc", halfArc);
    gfx::addPassUniform("uAngFalloff", ShaderUniformValue(light.angular_falloff));
    gfx::addPassUniform("uY_offset_outer", offsetOuter);
    gfx::addPassUniform("uY_offset_inner", offsetInner);
    gfx::addPassUniform("uEdgeBlur", ShaderUniformValue(light.edge_blur));
    gfx::addPassUniform("uOccludeFraction", ShaderUniformValue(light.fraction_occluded));
    gfx::addPassUniform("uScale", scale);
    {
        const float h = g.quad_size * 0.5f;
        // Same corner order as in updateGeometry. In the uvs, v is 1 at y = -h because
        // light_projection puts negative y at the top of the occlusion map.
        const glm::vec3 positions[4] = {corner(g.light_to_world, h, -h, 0.0f), corner(g.light_to_world, -h, -h, 0.0f),
                                        corner(g.light_to_world, -h, h, 0.0f), corner(g.light_to_world, h, h, 0.0f)};
        const glm::vec2 uvs[4] = {{1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}};
        const Color colors[4] = {drawn, drawn, drawn, drawn};
        gfx::pushQuad(0.0f, m_unwarpMaterial, positions, uvs, colors);
    }
    gfx::endRenderPass();

    ++lightsRendered;
    occludersDrawnTotal += light.occluders_drawn;
}

}  // namespace oska
