#include "engine/physics/oska_combat_system.h"

#include <algorithm>
#include <cmath>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_label_layout.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"

namespace oska {

namespace {

const Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const Color kRunningDown{1.7f, 0.7f, 0.7f, 1.0f};
constexpr std::uint8_t kClippedPass = Graphics::FILL | Graphics::SCISSOR;
constexpr std::uint8_t kNameAlignment = 34;
// The name's height over the bar's.
constexpr float kNameScale = 1.5f;

// The share of the range a health value fills, 0 to 1.
float fraction(float value, float minimum, float range) {
    return std::clamp((value - minimum) / range, 0.0f, 1.0f);
}

// The name's width and height at the size; without a font, those of a
// monospaced one (glyphs 0.6 of the size wide).
glm::vec2 nameSize(const std::string& name, float units) {
    const float size = ui::unitsToFontSize(units);
    if (TextSystem* text = TextSystem::instance()) {
        const AssetHandle<BitmapFont>& font = text->defaultFont();
        if (font.isLoaded() && font->lineHeight > 0.0f)
            return glm::vec2(font->textWidth(name.c_str(), size), font->textHeight(name.c_str(), size));
    }
    return glm::vec2(0.6f * units * static_cast<float>(name.size()), units);
}

// Name and bar, world space: the name's line starts at the bar's left end,
// its size above the bar.
Rect2f labelRect(glm::vec2 corner, float barWidth, float barHeight, const std::string& name) {
    const float units = kNameScale * barHeight;
    const glm::vec2 text = nameSize(name, units);
    const float top = corner.y - units;
    return Rect2f(corner.x, top, corner.x + std::max(barWidth, text.x), std::max(corner.y + barHeight, top + text.y));
}

Rect2f toView(const Camera& camera, const Rect2f& world) {
    const glm::vec2 a = camera.worldToView(world.x0, world.y0);
    const glm::vec2 b = camera.worldToView(world.x1, world.y1);
    return Rect2f(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

// What shows of the enemy itself, world space: its sprite, else its
// collider, else its position.
Rect2f bodyBounds(Entity& owner, const glm::vec3& position) {
    if (const SpriteComponent* sprite = owner.getComponent<SpriteComponent>()) return sprite->getWorldBounds();
    if (const ColliderComponent* collider = owner.getComponent<ColliderComponent>())
        return collider->bounds.placedAt(glm::vec2(position.x, position.y));
    return Rect2f(position.x, position.y, position.x, position.y);
}

// How much a label of a name this high (world units) grows so that its line
// is at least kMinNameHeight high on screen; 1 when it already is.
float labelGrowth(float nameHeight, float viewPerWorld) {
    const float onScreen = nameHeight * viewPerWorld;
    if (!(onScreen > 0.0f) || !std::isfinite(onScreen)) return 1.0f;
    return std::max(1.0f, CombatSystem::kMinNameHeight / onScreen);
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
    smallFont.release();
}

void CombatSystem::onInitialize(Engine& engine) {
    healthFull = engine.assets().createTextureMaterial(kFullMaterialName, kFullTexturePath);
    healthLow = engine.assets().createTextureMaterial(kLowMaterialName, kLowTexturePath);
    smallFont = engine.assets().loadFont(kSmallFontName);
}

void CombatSystem::onDeInitialize(Engine&) {
    healthFull.release();
    healthLow.release();
    smallFont.release();
}

void CombatSystem::layOut(Engine& engine, const Camera& camera) {
    std::vector<Rect2f> labels;
    labels.reserve(bars.size());
    for (const Bar& bar : bars) labels.push_back(bar.label);
    std::vector<Rect2f> keepOut;
    // The HUD shows in this step when both players registered with it (the
    // Screen UI runs after this system).
    const bool hud = engine.getSystem<ScreenUISystem>() && ScreenUISystem::playerHud(0) && ScreenUISystem::playerHud(1);
    if (hud) keepOut = {ScreenUISystem::kLeftCorner, ScreenUISystem::kRightCorner};
    const Rect2f view(0.0f, 0.0f, kViewWidth, kViewHeight);
    layoutLabels(labels, view, keepOut, kLabelGap);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // The same move in the world: the view is the world scaled and moved.
        const glm::vec2 from = camera.viewToWorld(bars[i].label.x0, bars[i].label.y0);
        const glm::vec2 to = camera.viewToWorld(labels[i].x0, labels[i].y0);
        bars[i].corner += to - from;
        bars[i].label = labels[i];
    }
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
    std::vector<const std::string*> names;
    names.reserve(pool.size());
    const float lowAspect = textureAspect(healthLow);
    const Camera& camera = area.camera;
    const float viewPerWorld = std::fabs(camera.worldToView(0.0f, 1.0f).y - camera.worldToView(0.0f, 0.0f).y);
    const Rect2f view(0.0f, 0.0f, kViewWidth, kViewHeight);
    for (auto& element : pool) {
        CombatComponent& combat = element.value;
        Entity* owner = combat.owner();
        if (combat.type != CombatEntityType::ENEMY || !owner) continue;
        const glm::vec3& p = owner->transform().worldPosition();
        const glm::vec2 corner(p.x - 1.5f, p.y - 1.75f);
        const float height = kBarWidth * lowAspect;
        const Rect2f visibility(corner.x - 0.75f, corner.y - 7.5f * lowAspect, corner.x + 3.75f,
                                corner.y + 7.5f * lowAspect);
        if (!camera.isRectVisible(visibility, 0.0f)) continue;
        // No label for an enemy that does not show: one just past the side
        // of the view would have its label laid out inside it.
        if (!rectsOverlap(toView(camera, bodyBounds(*owner, p)), view)) continue;
        const std::string& name = combat.ingame_name.empty() ? owner->name() : combat.ingame_name;
        // Grown about the middle of the bar's lower edge.
        const float grow = labelGrowth(kNameScale * height, viewPerWorld);
        const float barWidth = kBarWidth * grow;
        const float barHeight = height * grow;
        const glm::vec2 grown(p.x - 0.5f * barWidth, corner.y + height - barHeight);
        const Rect2f label = toView(camera, labelRect(grown, barWidth, barHeight, name));
        bars.push_back(Bar{ComponentHold<CombatComponent>(owner), combat.max_health - combat.min_health, barHeight,
                           grown, label, barWidth});
        names.push_back(&name);
    }

    layOut(engine, camera);

    // The render target's pixels per view unit, for the choice of font.
    const float pixelsPerView = static_cast<float>(Camera::renderHeight()) / kViewHeight;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        drawBarRect(graphics, healthLow, bar.corner.x, bar.corner.y, bar.barWidth, bar.barHeight);
        TextRenderRequest request(nullptr, 0);
        const float nameHeight = kNameScale * bar.barHeight;
        request.position = glm::vec3(bar.corner.x, bar.corner.y - nameHeight, 0.0f);
        request.alignment = kNameAlignment;
        request.size = ui::unitsToFontSize(nameHeight);
        request.color = kWhite;
        if (nameHeight * viewPerWorld * pixelsPerView < kSmallFontBelowPixels && smallFont.isLoaded() &&
            smallFont->lineHeight > 0.0f)
            request.font = smallFont;
        graphics.print(request, "%s", names[i]->c_str());
    }
    graphics.end();

    const float fullAspect = textureAspect(healthFull);
    for (const Bar& bar : bars) {
        const CombatComponent* held = bar.combat.get();
        if (bar.range == 0.0f || !held) continue;
        const CombatComponent& c = *held;
        const float h = fraction(c.health, c.min_health, bar.range);
        const float t = fraction(c.targetHealth, c.min_health, bar.range);
        const glm::vec2 pc = camera.worldToView(bar.corner.x, bar.corner.y);
        const glm::vec2 ph = camera.worldToView(bar.corner.x + bar.barWidth * h, bar.corner.y + bar.barHeight);
        const glm::vec2 pt = camera.worldToView(bar.corner.x + bar.barWidth * t, bar.corner.y + bar.barHeight);
        const Rect2f full(bar.corner.x, bar.corner.y, bar.corner.x + bar.barWidth,
                          bar.corner.y + bar.barWidth * fullAspect);
        drawClippedBar(graphics, healthFull, full, Rect2f(pc, ph), kRunningDown);
        drawClippedBar(graphics, healthFull, full, Rect2f(pc, pt), kWhite);
    }
}

}  // namespace oska
