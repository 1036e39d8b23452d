// The game UI end to end: a menu pushed, drawn through the drawing context,
// replayed and presented into the fixture's target.

#include <epoxy/gl.h>

#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/graphics/oska_ui.h"
#include "support/oska_gl_context.h"

using namespace oska;
namespace ui = oska::ui;
using oska::test::GlTest;

namespace {

// Queues one button and one clipped label, draws them with a hand-made font, and compares single
// pixels with expected colours. SetUp() readies the graphics, the font and the text printer before
// the test makes its UI calls. ui::update() then draws what was queued through graphics, and
// renderPassesToTarget() brings it into the target that at() reads. Expected colours are packed
// with red in the top byte, so opaque green is 0x00FF00FF.
constexpr std::uint32_t packed(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(g) << 16 |
           static_cast<std::uint32_t>(b) << 8 | a;
}

class UiGlTest : public GlTest {
protected:
    UiGlTest() : engine(0, nullptr), graphics(&engine) {}

    void SetUp() override {
        GlTest::SetUp();
        makeTarget(64, 36);  // 4 pixels per view unit
        gfx::setAtlasLimits(64, 1);
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
        graphics.initialize();
        // Glyphs are solid quads of the plain colour material: 0.3 x 0.6 at
        // the labels' size of 1.5.
        text = engine.addSystem<TextSystem>();
        fontEntry.setPayload(8, new BitmapFont());
        font = AssetHandle<BitmapFont>(&fontEntry);
        font->material = graphics.colorMaterial();
        font->lineHeight = 0.4f;
        // Codes 33 to 126 are the printable ASCII characters without the space. The advance equals
        // the width, so neighbouring glyphs touch and a probe inside the text can't fall into a
        // gap.
        for (int c = 33; c < 127; ++c) {
            font->glyphs[c].xAdvance = 0.2f;
            font->glyphs[c].sizeX = 0.2f;
            font->glyphs[c].sizeY = 0.4f;
        }
        text->setDefaultFont(font);
        Graphics::setTextPrinter(text);
        ui::resetStyle();
        ui::context().drawList.clear();
        gfx::beginFrame();
    }
    void TearDown() override {
        ui::shutdown();
        // A new frame lets go of the recorded passes, which hold materials, before the font and
        // graphics go.
        gfx::beginFrame();
        gfx::endRenderPass();
        Graphics::setTextPrinter(nullptr);
        font->material.release();
        font.release();
        graphics.shutdown();
        gfx::setAtlasLimits(0, 0);
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        gfx::setRenderResolution(1920, 1080);
        glBindVertexArray(0);
        glUseProgram(0);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        engine.shutdown();
        GlTest::TearDown();
    }
    std::uint32_t at(float x, float y) {
        // View y runs down while GL rows count from the bottom: at(2.0, 5.8) reads column 8 and
        // row 36 - 1 - 23 = 12.
        return pixel(static_cast<int>(x * 4.0f), m_height - 1 - static_cast<int>(y * 4.0f));
    }

    // Declaration order matters: graphics takes the engine's address in the constructor, so engine
    // is built first and destroyed after it.
    Engine engine;
    Graphics graphics;
    TextSystem* text = nullptr;
    AssetEntry fontEntry{"ui gl font", "ui gl font", nullptr};
    AssetHandle<BitmapFont> font;
};

}  // namespace

TEST_F(UiGlTest, ButtonAndClippedLabelRender) {
    ui::beginFrame();
    ui::pushButtonType(ui::BUTTON_TYPE, ui::RECTANGULAR);
    ui::pushColor(ui::BUTTON_NORMAL, Color(0, 1, 0, 1));
    ui::setCursor(1.0f, 5.0f, 0.0f);
    ui::pushButton("", 4.0f, 1.5f, 0);
    ui::pop(ui::BUTTON_NORMAL);
    ui::pop(ui::BUTTON_TYPE);
    // Twenty glyphs from x = 1 to 7, clipped to x 1 .. 3.
    ui::pushClippedLabel("XXXXXXXXXXXXXXXXXXXX", Rect2f(1, 1, 9, 2), Rect2f(1, 1, 3, 2), ALIGN_TOP_LEFT);
    ui::update(graphics);
    renderPassesToTarget();

    EXPECT_EQ(at(2.0f, 5.8f), packed(0, 255, 0, 255));   // the button
    EXPECT_EQ(at(2.0f, 1.3f), packed(255, 255, 255, 255));  // text inside the clip
    // x = 5 lies within the unclipped run and the label's own rectangle, which ends at 9, so only
    // the clip edge at 3 keeps this pixel black.
    EXPECT_EQ(at(5.0f, 1.3f), packed(0, 0, 0, 255));        // text outside it
    EXPECT_EQ(at(12.0f, 5.8f), packed(0, 0, 0, 255));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
