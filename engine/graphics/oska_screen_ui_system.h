#pragma once
// Draws the players' heads-up display in screen space: a translucent band
// across the top of the view, both players' health bars, the shield icon with
// its recharge fill and the stun-shot boxes. The bars are pairs of images (an
// empty one and a full one clipped to the current fraction).
//
// The HUD draws only in steps in which both players registered their combat
// components; the slots are emptied after every step. The weapon values it
// shows live in the game, which writes them into hudValues() while it plays.
//
// The system also keeps a list of timed messages, which expire on their own.

#include <cstdint>
#include <glm/vec2.hpp>
#include <vector>

#include "engine/animation/oska_tween.h"
#include "engine/asset_io/oska_asset_handle.h"
#include "engine/core/oska_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class CombatComponent;
class Graphics;

// Values the player behaviours publish for the HUD every step.
struct HudValues {
    float shieldTimer = 0.0f;     // recharge time left (0 or below: ready)
    float shieldCooldown = 5.0f;  // the shield's full recharge time
    std::int32_t stunShots = 0;   // stun shots available
    float stunAbsorbed = 0.0f;    // damage absorbed towards the next shot
    float stunThreshold = 1.0f;   // damage that makes one shot
    bool stunGenerating = false;  // the stun gun cools down after a shot
};

class ScreenUISystem final : public System {
public:
    static constexpr int kPlayerHudSlots = 2;

    struct Message {
        Tween tween;
        const char* text = nullptr;  // not owned
        float width = 0.0f;          // at size 1 in the default font
        float remaining = 0.0f;      // seconds
        float delay = 0.0f;          // seconds
    };

    // Layout, view units (16 x 9, y down).
    static constexpr float kLeftBarX = 0.28323403f;
    static constexpr float kRightBarX = 12.249872f;
    static constexpr float kBarY = 0.16403402f;
    static constexpr float kBarWidth = 3.4668937f;
    static constexpr float kBarClipBottom = 9.164034f;
    static constexpr float kShieldX = 0.41f;
    static constexpr float kShieldY = 1.08f;
    static constexpr float kShieldWidth = 0.44663829f;
    static constexpr float kStunX = 13.29f;
    static constexpr float kStunY = 1.32f;
    static constexpr float kStunWidth = 0.62f;
    static constexpr float kStunHeight = 0.101f;
    static constexpr float kStunPitch = 0.76f;
    static constexpr int kStunBoxes = 3;
    static constexpr const char* kShieldLabel = "//. BUILDING SHIELD...";
    static constexpr const char* kStunLabel = "//. GENERATING STUN";
    // The two top corners the HUD covers: the left bar, the shield charge
    // and its label; the right bar, the stun boxes and their label.
    static constexpr Rect2f kLeftCorner{0.0f, 0.0f, kLeftBarX + kBarWidth + 0.1f, 1.75f};
    static constexpr Rect2f kRightCorner{kRightBarX - 0.1f, 0.0f, 16.0f, 1.75f};

    ScreenUISystem() = default;
    ~ScreenUISystem() override;

    const char* getName() const override { return "Screen UI"; }
    void onInitialize(Engine& engine) override;
    // Draws the HUD when both slots are filled, empties the slots and ages
    // the messages.
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onDeInitialize(Engine& engine) override;

    // The players' movement registers their combat components every step:
    // slot 0 (left) for Player One, slot 1 (right) for Player Two. Another
    // slot is ignored.
    static void setPlayerHud(int slot, CombatComponent* combat) {
        if (slot >= 0 && slot < kPlayerHudSlots) s_playerHuds[slot] = combat;
    }
    static CombatComponent* playerHud(int slot) {
        return slot >= 0 && slot < kPlayerHudSlots ? s_playerHuds[slot] : nullptr;
    }
    static void clearPlayerHuds() { s_playerHuds[0] = s_playerHuds[1] = nullptr; }

    // The shared values the HUD shows; the game writes them.
    static inline HudValues hud{};
    // The top-left corner of the stun box whose index is the current shot
    // count, counted from the left.
    static glm::vec2 stunSlotPosition();

    // Queues a message shown for duration seconds after delay seconds. The
    // text is not copied.
    void addMessage(const char* text, float duration, float delay);
    // Counts the delay, then the time left, down by dt; removes a message
    // whose time is up.
    void updateMessages(float dt);
    const std::vector<Message>& messages() const { return m_messages; }

    // Draws the material from (x, y), width wide and as high as its image's
    // aspect asks, with the current colour; returns that height (0 and
    // nothing drawn when the material or its texture is not loaded).
    static float drawImage(Graphics& graphics, float x, float y, float width,
                           const AssetHandle<RenderMaterial2>& material);
    // The image in a block of its own, cut to the clip rectangle.
    static void drawClippedImage(Graphics& graphics, float x, float y, float width, const Rect2f& clip,
                                 const AssetHandle<RenderMaterial2>& material, const Color& tint);

    AssetHandle<RenderMaterial2> healthLow1;
    AssetHandle<RenderMaterial2> healthFull1;
    AssetHandle<RenderMaterial2> healthLow2;
    AssetHandle<RenderMaterial2> healthFull2;
    AssetHandle<RenderMaterial2> shieldLow;
    AssetHandle<RenderMaterial2> shieldFull;

private:
    void drawHud(Graphics& graphics);
    void releaseMaterials();

    Engine* m_engine = nullptr;
    std::vector<Message> m_messages;

    static inline CombatComponent* s_playerHuds[kPlayerHudSlots] = {nullptr, nullptr};
};

}  // namespace oska
