/*
 * Draws the two-player HUD once per update and ages a list of timed messages. An update draws only
 * when both combat slots are set, then empties them, so the components must be registered again
 * before the next one. Drawing goes from back to front: the backdrop and stun boxes, then the
 * empty images and labels, then the full images clipped to the current fractions. The shield clip
 * uses the height measured while drawing the empty shield, so that order also carries data.
 */
#include "engine/graphics/oska_screen_ui_system.h"

#include <algorithm>
#include <cstring>

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_combat_component.h"

namespace oska {

namespace {

// Ties a material handle of the system, named through a member pointer, to the image it is created
// from.
struct HudImage {
    AssetHandle<RenderMaterial2> ScreenUISystem::*handle;
    const char* materialName;
    const char* path;
};

// Both onInitialize and releaseMaterials walk this table, so one new row gives a handle its
// loading and its release.
const HudImage kHudImages[] = {
    {&ScreenUISystem::healthLow1, "UI_01HealthLow", "assets/graphics/ui/hud/01_health_low.png"},
    {&ScreenUISystem::healthFull1, "UI_01HealthFull", "assets/graphics/ui/hud/01_health_full.png"},
    {&ScreenUISystem::healthLow2, "UI_02HealthLow", "assets/graphics/ui/hud/02_health_low.png"},
    {&ScreenUISystem::healthFull2, "UI_02HealthFull", "assets/graphics/ui/hud/02_health_full.png"},
    {&ScreenUISystem::shieldLow, "UI_ShieldLow", "assets/graphics/ui/hud/shield_low.png"},
    {&ScreenUISystem::shieldFull, "UI_ShieldFull", "assets/graphics/ui/hud/shield_full.png"},
};

// Channels are not confined to 0..1: the red of kFilledBox is 0.9843137 × 1.1, about 1.083.
const Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const Color kBackdropTop{0.3f, 0.3f, 0.3f, 0.7f};
const Color kBackdropBottom{0.0f, 0.2f, 0.3f, 0.0f};
const Color kEmptyBox{0.2509804f, 0.26666668f, 0.3254902f, 1.0f};
const Color kFilledBox{0.9843137f * 1.1f, 0.0f, 0.3254902f * 1.1f, 1.1f};
const Color kLabelColor{0.6f, 0.6f, 0.6f, 1.2f};
const Color kLeftBarTint{1.2f, 1.2f, 1.2f, 1.3f};
const Color kRightBarTint{1.1f, 1.2f, 1.2f, 1.3f};
const Color kShieldTint{1.2f, 1.2f, 1.2f, 1.3f};
constexpr float kLabelSize = 0.75f;

// A maximum of zero gives 0 instead of a division by zero, which would carry NaN or infinity into
// the clip rectangles.
float healthFraction(const CombatComponent& combat) {
    return combat.max_health == 0.0f ? 0.0f : combat.health / combat.max_health;
}

// The tests run from the outside in, since each handle is dereferenced by the next one. The
// nonzero width protects the division in drawImage.
bool imageLoaded(const AssetHandle<RenderMaterial2>& material) {
    return material.isLoaded() && material->diffuse.isLoaded() && material->diffuse->width != 0;
}

void printLabel(Graphics& graphics, const char* text, float x, float y) {
    TextRenderRequest request(nullptr, 0);
    request.position = glm::vec3(x, y, 0.0f);
    request.size = kLabelSize;
    request.alignment = 0;
    request.color = kLabelColor;
    // The text goes through "%s" so that a percent sign in it is printed and not read as a format.
    graphics.print(request, "%s", text);
}

}  // namespace

ScreenUISystem::~ScreenUISystem() {
    m_messages.clear();
    m_messages.shrink_to_fit();
    releaseMaterials();
}

void ScreenUISystem::onInitialize(Engine& engine) {
    m_engine = &engine;
    for (const HudImage& image : kHudImages)
        this->*image.handle = engine.assets().createTextureMaterial(image.materialName, image.path);
}

void ScreenUISystem::onDeInitialize(Engine&) { releaseMaterials(); }

// Runs from onDeInitialize and again from the destructor, so release() has to accept a handle that
// was already released.
void ScreenUISystem::releaseMaterials() {
    for (const HudImage& image : kHudImages) (this->*image.handle).release();
}

void ScreenUISystem::onFrameUpdate(Engine& engine, Area&, float dt) {
    if (s_playerHuds[0] && s_playerHuds[1]) drawHud(engine.graphics());
    // Runs even when only one slot was filled, so no component pointer is kept beyond this update.
    clearPlayerHuds();
    updateMessages(dt);
}

glm::vec2 ScreenUISystem::stunSlotPosition() {
    return glm::vec2(kStunX + kStunPitch * static_cast<float>(hud.stunShots), kStunY);
}

void ScreenUISystem::addMessage(const char* text, float duration, float delay) {
    Message message;
    message.tween = Tween(0.0f, duration, 0.0f, 1.0f, EaseType::SINE_IN_OUT);
    message.text = text;
    // Before onInitialize there is no engine to ask. The message is still queued then, with its
    // width left at 0.
    TextSystem* texts = m_engine ? m_engine->findSystem<TextSystem>() : nullptr;
    if (!texts) {
        OSKA_ERROR("The requested system T was not added to the Engine.");
    } else if (text && texts->defaultFont().isLoaded()) {
        message.width = texts->defaultFont()->textWidth(text, 1.0f);
    }
    message.remaining = duration;
    message.delay = delay;
    m_messages.push_back(message);
}

// Each call lowers either the delay or the time left, never both. With a delay of 0.5, a duration
// of 1 and dt 0.25, two calls use up the delay, four the duration, and the seventh erases the
// message. A duration of zero or less is erased at the next call, whatever its delay.
void ScreenUISystem::updateMessages(float dt) {
    for (auto it = m_messages.begin(); it != m_messages.end();) {
        if (it->remaining > 0.0f && it->delay > 0.0f) {
            it->delay -= dt;
            ++it;
        } else if (it->remaining > 0.0f) {
            it->remaining -= dt;
            ++it;
        } else {
            // erase returns the element after the removed one, so the iterator must not be
            // advanced here.
            it = m_messages.erase(it);
        }
    }
}

float ScreenUISystem::drawImage(Graphics& graphics, float x, float y, float width,
                                const AssetHandle<RenderMaterial2>& material) {
    if (!imageLoaded(material)) return 0.0f;
    const Texture2D& texture = *material->diffuse.get();
    // Keeps the aspect ratio: a 200 × 50 texture drawn 4 wide becomes 4 × 50 / 200 = 1 high.
    const float height = width * static_cast<float>(texture.height) / static_cast<float>(texture.width);
    graphics.setMaterial(material);
    graphics.drawRect(Rect2f(x, y, x + width, y + height));
    return height;
}

void ScreenUISystem::drawClippedImage(Graphics& graphics, float x, float y, float width, const Rect2f& clip,
                                      const AssetHandle<RenderMaterial2>& material, const Color& tint) {
    if (!imageLoaded(material)) return;
    // When begin refuses, the function returns without end(), which belongs only to a block that
    // was opened.
    if (!graphics.begin(Graphics::FILL | Graphics::SCISSOR | Graphics::NO_CAMERA, material)) return;
    graphics.setColor(tint);
    graphics.setScissorRect(clip);
    drawImage(graphics, x, y, width, material);
    graphics.end();
}

void ScreenUISystem::drawHud(Graphics& graphics) {
    const HudValues& v = hud;
    const float f0 = healthFraction(*s_playerHuds[0]);
    const float f1 = healthFraction(*s_playerHuds[1]);
    const Rect2f leftClip(kLeftBarX, kBarY, kLeftBarX + kBarWidth * f0, kBarClipBottom);
    // The left bar keeps its left part and the right bar its right part, so both drain towards the
    // outer edges of the screen. With f1 = 0.25 the right clip starts at 12.25 + 3.467 × 0.75,
    // about 14.85. The clip bottom lies 9 units below kBarY, so only the sides cut.
    const Rect2f rightClip(kRightBarX + kBarWidth * (1.0f - f1), kBarY, kRightBarX + kBarWidth, kBarClipBottom);

    graphics.pushIdentity();
    // A shield without a recharge time (none registered yet) shows full.
    const float s = v.shieldCooldown > 0.0f ? 1.0f - v.shieldTimer / v.shieldCooldown : 1.0f;

    // The band across the top and the stun panel.
    if (graphics.beginColored(Graphics::FILL | Graphics::NO_CAMERA, kWhite)) {
        graphics.setVerticalGradient(kBackdropTop, kBackdropBottom);
        graphics.drawRect(Rect2f(0.0f, 0.0f, 16.0f, 4.0f));
        graphics.setColor(kEmptyBox);
        for (int i = 0; i < kStunBoxes; ++i) {
            const float x = kStunX + kStunPitch * static_cast<float>(i);
            graphics.drawRect(Rect2f(x, kStunY, x + kStunWidth, kStunY + kStunHeight));
        }
        graphics.setColor(kFilledBox);
        const int filled = std::clamp(v.stunShots, 0, kStunBoxes);
        // Filled boxes count from the right: with one shot, k = 0 gives index 2, at x = 13.29 +
        // 0.76 × 2 = 14.81.
        for (int k = 0; k < filled; ++k) {
            const float x = kStunX + kStunPitch * static_cast<float>(kStunBoxes - 1 - k);
            graphics.drawRect(Rect2f(x, kStunY, x + kStunWidth, kStunY + kStunHeight));
        }
        // The next box to the left shows progress and grows from its right edge. With one shot and
        // half the threshold absorbed, box 1 spans 14.05 to 14.67 and is filled from 14.36. With
        // three shots no box is left for it.
        if (v.stunShots < kStunBoxes) {
            const float boxX = kStunX + kStunPitch * static_cast<float>(kStunBoxes - 1 - filled);
            const float x1 = boxX + kStunWidth;
            const float progress = v.stunThreshold > 0.0f ? v.stunAbsorbed / v.stunThreshold : 0.0f;
            const float x0 = x1 - kStunWidth * progress;
            graphics.drawRect(Rect2f(x0, kStunY, x1, kStunY + kStunHeight));
        }
        graphics.end();
    }

    // The empty images and the labels.
    float shieldHeight = 0.0f;
    // healthLow1 opens the block for all three empty images and both labels, so without it none of
    // them is drawn. drawImage then sets the material of each image itself.
    if (imageLoaded(healthLow1) && graphics.begin(Graphics::FILL | Graphics::NO_CAMERA, healthLow1)) {
        graphics.setColor(kWhite);
        drawImage(graphics, kLeftBarX, kBarY, kBarWidth, healthLow1);
        drawImage(graphics, kRightBarX, kBarY, kBarWidth, healthLow2);
        shieldHeight = drawImage(graphics, kShieldX, kShieldY, kShieldWidth, shieldLow);
        if (s < 1.0f) printLabel(graphics, kShieldLabel, 1.05f, 1.37f);
        if (v.stunGenerating) printLabel(graphics, kStunLabel, 13.26f, 1.48f);
        graphics.end();
    }

    // The full images, each cut to what is left.
    drawClippedImage(graphics, kLeftBarX, kBarY, kBarWidth, leftClip, healthFull1, kLeftBarTint);
    drawClippedImage(graphics, kRightBarX, kBarY, kBarWidth, rightClip, healthFull2, kRightBarTint);
    // The shield fills from the top down. If the empty shield was not drawn, shieldHeight is still
    // 0 and the clip has no height.
    drawClippedImage(graphics, kShieldX, kShieldY, kShieldWidth,
                     Rect2f(kShieldX, kShieldY, kShieldX + kShieldWidth, kShieldY + shieldHeight * s), shieldFull,
                     kShieldTint);
    graphics.popMatrix();
}

}  // namespace oska
