#pragma once
// Text layout for every text on screen, and the drawing of the area's text
// components.

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/core/oska_system.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class BitmapFont;

enum TextAlignment : std::uint8_t {
    ALIGN_X_LEFT = 1,
    ALIGN_X_CENTER = 2,
    ALIGN_X_RIGHT = 4,
    ALIGN_Y_TOP = 8,
    ALIGN_Y_CENTER = 16,
    ALIGN_Y_BOTTOM = 32,
    ALIGN_TOP_LEFT = 9,
    ALIGN_CENTER_LEFT = 17,
    ALIGN_BOTTOM_LEFT = 33,
    ALIGN_TOP_CENTER = 10,
    ALIGN_CENTER_CENTER = 18,
    ALIGN_BOTTOM_CENTER = 34,
    ALIGN_TOP_RIGHT = 12,
    ALIGN_CENTER_RIGHT = 20,
    ALIGN_BOTTOM_RIGHT = 36,
};

// What to lay out, where, and how.
struct TextRenderRequest {
    TextRenderRequest(const char* text, std::uint64_t length);
    ~TextRenderRequest() = default;

    glm::vec3 position{0.0f};
    AssetHandle<BitmapFont> font;  // the text system's default font unless set
    const char* text;              // not owned
    std::uint64_t length;
    float size = 1.0f;
    std::uint8_t alignment = 0;  // 0 means top left
    Rect2f* rect = nullptr;      // alignment box, widened in place
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
};

class TextSystem final : public System, public TextPrinter {
public:
    TextSystem();
    ~TextSystem() override;

    const char* getName() const override { return "Text Renderer"; }
    void onInitialize(Engine& engine) override;
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onDeInitialize(Engine& engine) override;
    void onEditorUpdate(Engine& engine, Area& area) override;

    // Lays the request out into one quad per byte.
    void renderText(TextRenderRequest& request);
    const AssetHandle<BitmapFont>& defaultFont() const { return m_defaultFont; }
    // Replaces the default font (tools and tests that load no font files).
    void setDefaultFont(const AssetHandle<BitmapFont>& font) { m_defaultFont = font; }
    // The text system that requests take their default font from (null when
    // none exists).
    static TextSystem* instance();

    void print(TextRenderRequest& request, const glm::mat4& transform, const char* text,
               std::uint64_t length) override;
    void printInBox(const glm::vec3& position, float size, const Color& color, const char* text,
                    std::uint64_t length) override;

private:
    void drawComponents(Graphics& graphics, Area& area);

    AssetHandle<BitmapFont> m_defaultFont;
};

}  // namespace oska
