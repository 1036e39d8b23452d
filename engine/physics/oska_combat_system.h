#pragma once
// Applies health changes and draws health bars.
//
// Every step each active combat component moves its shown health along its
// queued changes and clamps both health values to its range, whether or not
// anything can be drawn. Enemies on screen (some of the enemy's own body in
// view) then get a health bar (white up to the target health, reddish between
// it and the shown health while a change runs) and their name above it. The
// labels (name and bar together) are laid out each step in the view: each
// whole inside it, none over another or over the HUD's corners (while the
// HUD shows), each as near its enemy as room allows. A label keeps its size
// in the world while the camera is close; zoomed out, it grows so that the
// name's line stays kMinNameHeight high on screen, and small names are drawn
// from the half-size font, whose glyphs keep their strokes at that size.

#include <vector>

#include <glm/vec2.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/core/oska_system.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class Camera;
class CombatComponent;
class Graphics;

class CombatSystem final : public System {
public:
    static constexpr const char* kFullMaterialName = "Drone_HealthFull";
    static constexpr const char* kLowMaterialName = "Drone_HealthLow";
    static constexpr const char* kFullTexturePath = "assets/graphics/Drone/ui/health_full.png";
    static constexpr const char* kLowTexturePath = "assets/graphics/Drone/ui/health_low.png";
    static constexpr float kBarWidth = 3.0f;  // world units, at its own size
    // The half-size font names are drawn from when small on screen.
    static constexpr const char* kSmallFontName = "liberation_mono_small";

    struct Bar {
        // Held through its owner: the bars stay after the step that drew
        // them, and the component may move in its pool or go meanwhile.
        ComponentHold<CombatComponent> combat;
        float range;      // max_health - min_health
        float barHeight;  // world units, as drawn
        glm::vec2 corner;  // lower-left corner, world space, where the layout put it
        Rect2f label;      // the name over the bar, view units, as laid out
        float barWidth;    // world units, as drawn: kBarWidth, or more when grown
    };
    // The least space between two labels, view units.
    static constexpr float kLabelGap = 0.05f;
    // The least height of a name's line on screen, view units: its capitals
    // (28/48 of the line) about 10 pixels high at 1280 x 720.
    static constexpr float kMinNameHeight = 0.22f;
    // Names whose line is fewer pixels high than this on the render target
    // are drawn from the half-size font (the default font's glyphs are 48
    // pixels to the line, the small one's 24).
    static constexpr float kSmallFontBelowPixels = 32.0f;

    ~CombatSystem() override;
    const char* getName() const override { return "Combat System"; }
    void onInitialize(Engine& engine) override;
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onDeInitialize(Engine& engine) override;

    AssetHandle<RenderMaterial2> healthFull;
    AssetHandle<RenderMaterial2> healthLow;
    AssetHandle<BitmapFont> smallFont;
    std::vector<Bar> bars;  // the bars drawn in the last step

    // The view's size in units.
    static constexpr float kViewWidth = 16.0f;
    static constexpr float kViewHeight = 9.0f;

private:
    // Moves the bars' labels apart and inside the view.
    void layOut(Engine& engine, const Camera& camera);
};

// Height over width of the material's texture; 0 without a loaded material
// and texture of some width.
float textureAspect(const AssetHandle<RenderMaterial2>& material);
// Draws the material as the rectangle (x, y) to (x + w, y + h).
void drawBarRect(Graphics& graphics, const AssetHandle<RenderMaterial2>& material, float x, float y, float w, float h);
// A clipped pass of its own on the material: the bar rectangle drawn with
// the colour, cut to the view rectangle.
void drawClippedBar(Graphics& graphics, const AssetHandle<RenderMaterial2>& material, const Rect2f& bar,
                    const Rect2f& viewClip, const Color& color);

}  // namespace oska
