#include "engine/physics/oska_combat_system.h"

#include <algorithm>
#include <cmath>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_combat_component.h"

namespace oska {

namespace {

const Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const Color kRunningDown{1.7f, 0.7f, 0.7f, 1.0f};
constexpr std::uint8_t kClippedPass = Graphics::FILL | Graphics::SCISSOR;
constexpr std::uint8_t kNameAlignment = 34;

// The share of the range a health value fills, 0 to 1.
float fraction(float value, float minimum, float range) {
    return std::clamp((value - minimum) / range, 0.0f, 1.0f);
}

}  // namespace

float textureAspect(const AssetHandle<RenderMaterial2>& material) {
    if (!material.isLoaded()) return 0.0f;
    const AssetHandle<Texture2D>& texture = material->diffuse;
    if (!texture.isLoaded() || texture->width == 0) return 0.0f;
    return static_cast<float>(texture->height) / static_cast<float>(texture->width);
}

void drawBarRect(Graphics& graphics, const AssetHandle<RenderMaterial2>& material, float x, float y, float w,
                 float h) {
    if (textureAspect(material) == 0.0f) return;
    graphics.setMaterial(material);
    graphics.drawRect(Rect2f(x, y, x + w, y + h));
}

void drawClippedBar(Graphics& graphics, const AssetHandle<RenderMaterial2>& material, const Rect2f& bar,
                    const Rect2f& viewClip, const Color& color) {
    if (textureAspect(material) == 0.0f) return;
    if (!graphics.begin(kClippedPass, material)) return;
    graphics.setColor(color);
    graphics.setScissorRect(viewClip);
    graphics.drawRect(bar);
    graphics.end();
}

CombatSystem::~CombatSystem() {
    healthFull.release();
    healthLow.release();
}

void CombatSystem::onInitialize(Engine& engine) {
    healthFull = engine.assets().createTextureMaterial(kFullMaterialName, kFullTexturePath);
    healthLow = engine.assets().createTextureMaterial(kLowMaterialName, kLowTexturePath);
}

void CombatSystem::onDeInitialize(Engine&) {
    healthFull.release();
    healthLow.release();
}

void CombatSystem::onFrameUpdate(Engine& engine, Area& area, float dt) {
    bars.clear();
    ComponentPool<CombatComponent>& pool = area.activeComponents.pool<CombatComponent>();
    if (pool.empty()) return;

    // Health moves on whether or not anything can be drawn.
    if (!std::isfinite(dt)) {
        OSKA_ERROR("A step of %g seconds is not taken.", dt);
        return;
    }
    for (auto& element : pool) element.value.updateHealth(dt);

    Graphics& graphics = engine.graphics();
    if (!graphics.beginColored(Graphics::FILL, kWhite)) return;
    bars.reserve(pool.size());
    const float lowAspect = textureAspect(healthLow);
    for (auto& element : pool) {
        CombatComponent& combat = element.value;
        Entity* owner = combat.owner();
        if (combat.type != CombatEntityType::ENEMY || !owner) continue;
        const glm::vec3& p = owner->transform().worldPosition();
        const glm::vec2 corner(p.x - 1.5f, p.y - 1.75f);
        const float height = kBarWidth * lowAspect;
        const Rect2f visibility(corner.x - 0.75f, corner.y - 7.5f * lowAspect, corner.x + 3.75f,
                                corner.y + 7.5f * lowAspect);
        if (!area.camera.isRectVisible(visibility, 0.0f)) continue;

        drawBarRect(graphics, healthLow, corner.x, corner.y, kBarWidth, height);
        bars.push_back(Bar{&combat, combat.max_health - combat.min_health, height, corner});

        const std::string& name = combat.ingame_name.empty() ? owner->name() : combat.ingame_name;
        TextRenderRequest request(nullptr, 0);
        request.position = glm::vec3(corner.x, corner.y - 1.5f * height, 0.0f);
        request.alignment = kNameAlignment;
        request.size = ui::unitsToFontSize(1.5f * height);
        request.color = kWhite;
        graphics.print(request, "%s", name.c_str());
    }
    graphics.end();

    const float fullHeight = kBarWidth * textureAspect(healthFull);
    for (const Bar& bar : bars) {
        if (bar.range == 0.0f) continue;
        const CombatComponent& c = *bar.combat;
        const float h = fraction(c.health, c.min_health, bar.range);
        const float t = fraction(c.targetHealth, c.min_health, bar.range);
        const glm::vec2 pc = area.camera.worldToView(bar.corner.x, bar.corner.y);
        const glm::vec2 ph = area.camera.worldToView(bar.corner.x + kBarWidth * h, bar.corner.y + bar.barHeight);
        const glm::vec2 pt = area.camera.worldToView(bar.corner.x + kBarWidth * t, bar.corner.y + bar.barHeight);
        const Rect2f full(bar.corner.x, bar.corner.y, bar.corner.x + kBarWidth, bar.corner.y + fullHeight);
        drawClippedBar(graphics, healthFull, full, Rect2f(pc, ph), kRunningDown);
        drawClippedBar(graphics, healthFull, full, Rect2f(pc, pt), kWhite);
    }
}

}  // namespace oska
