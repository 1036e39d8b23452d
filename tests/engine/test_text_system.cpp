// Text layout recorded without a GL context: quads are read back from the
// staging vertices of the quad list a request makes.

#include <gtest/gtest.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_text_component.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Each test lays text out and checks the quads recorded for it. The constructor builds an engine,
// a hand-made font with round metrics, and opens a render pass; layout() sends a request through
// the text system, and quadCorner() or commandCount() then reads the last pass. The pass has to
// stay open while a test runs, since that is where the quads are recorded.
struct TextLayout : ::testing::Test {
    TextLayout() : engine(0, nullptr) {
        text = engine.addSystem<TextSystem>();
        material = engine.assets().createMaterial("font page", COLORED, ALPHA_BLENDING);
        fontEntry.setPayload(8, new BitmapFont());
        font = AssetHandle<BitmapFont>(&fontEntry);
        BitmapFont& f = *font.get();
        f.material = material;
        f.lineHeight = 0.25f;
        f.spaceAdvance = 0.05f;
        for (int c = 'a'; c <= 'z'; ++c) {
            f.glyphs[c].xAdvance = 0.15f;
            f.glyphs[c].sizeX = 0.1f;
            f.glyphs[c].sizeY = 0.2f;
        }
        // Its advance differs from the letters' 0.15, so HighBytesUseTheirGlyph can tell which
        // glyph moved the pen.
        f.glyphs[233].xAdvance = 0.5f;
        gfx::beginFrame();
        gfx::beginRenderPass("text test", 0);
    }
    ~TextLayout() override {
        // Closes the constructor's pass before another frame starts. The font handle is then let
        // go while the entry it points to still exists.
        gfx::endRenderPass();
        gfx::beginFrame();
        font.release();
    }
    // The x and y of the first corner of quad i of the last quad list.
    glm::vec2 quadCorner(std::uint64_t i) {
        const gfx::RenderPass& pass = gfx::renderPasses().back();
        const auto& command = pass.commands.back();
        // A quad takes four consecutive staging vertices, so quad 3 starts 12 after the list's
        // first. Call this only after a layout that recorded a quad list.
        const Vertex& v = gfx::stagingVertices()[command.quadList.firstStaging + i * 4];
        return {v.position.x, v.position.y};
    }
    std::size_t commandCount() { return gfx::renderPasses().back().commands.size(); }
    void layout(TextRenderRequest& r) {
        r.font = font;
        text->renderText(r);
    }

    // Members are destroyed in reverse order, so the engine outlives the handles, and fontEntry
    // outlives the font handle that points to it.
    Engine engine;
    TextSystem* text;
    AssetHandle<RenderMaterial2> material;
    AssetEntry fontEntry{"font", "font", nullptr};
    AssetHandle<BitmapFont> font;
};

}  // namespace

TEST_F(TextLayout, PenAdvancesByGlyphSpaceAndTab) {
    // Quad numbers follow character positions: the space and the tab take quads 2 and 4, so c is
    // quad 3 and d is quad 5.
    TextRenderRequest r("ab c\td", 6);
    r.size = 2.0f;
    layout(r);
    EXPECT_FLOAT_EQ(quadCorner(0).x, 0.0f);
    EXPECT_FLOAT_EQ(quadCorner(1).x, 0.3f);                       // 0.15 x 2
    EXPECT_FLOAT_EQ(quadCorner(3).x, 0.6f + 0.1f);                // a space of 0.05 x 2
    EXPECT_FLOAT_EQ(quadCorner(5).x, 0.6f + 0.1f + 0.3f + 0.4f);  // a tab is four spaces
}

TEST_F(TextLayout, NothingForEmptyOrInvisibleText) {
    const std::size_t before = commandCount();
    // The length decides, not the string: zero characters of "abc" count as empty.
    TextRenderRequest empty("abc", 0);
    layout(empty);
    TextRenderRequest invisible("abc", 3);
    invisible.color.a = 0.0f;
    layout(invisible);
    EXPECT_EQ(commandCount(), before);
}

TEST_F(TextLayout, CentredLinesInABox) {
    // Two lines of 0.25 leave 1.5 of the box's height of 2, half of it above the text. Each line
    // is 2 x 0.15 wide.
    Rect2f box(0, 0, 4, 2);
    TextRenderRequest r("ab\ncd", 5);
    r.alignment = ALIGN_CENTER_CENTER;
    r.rect = &box;
    layout(r);
    EXPECT_FLOAT_EQ(quadCorner(0).y, 0.75f);  // (2 - 0.5) / 2
    EXPECT_FLOAT_EQ(quadCorner(0).x, (4.0f - 0.3f) * 0.5f);
    EXPECT_FLOAT_EQ(quadCorner(3).y, 1.0f);
    EXPECT_FLOAT_EQ(quadCorner(3).x, (4.0f - 0.3f) * 0.5f);
}

TEST_F(TextLayout, RightAlignedTextWidensTheBox) {
    font->glyphs['w'].xAdvance = 3.0f;
    Rect2f box(1, 0, 3, 1);
    TextRenderRequest r("w\na", 3);
    r.alignment = ALIGN_TOP_RIGHT;
    r.rect = &box;
    layout(r);
    // The first line is set from the old right edge, 3 - 3 = 0. The box then widens to 1 + 3 = 4,
    // and the second line aligns to that new edge.
    EXPECT_FLOAT_EQ(quadCorner(0).x, 0.0f);
    EXPECT_FLOAT_EQ(box.x1, 4.0f);
    EXPECT_FLOAT_EQ(quadCorner(2).x, 4.0f - 0.15f);
}

TEST_F(TextLayout, HighBytesUseTheirGlyph) {
    // Where char is signed, 233 is stored as a negative value, so the lookup has to treat it as
    // unsigned to reach glyphs[233].
    const char text[] = {static_cast<char>(233), 'a', 0};
    TextRenderRequest r(text, 2);
    layout(r);
    EXPECT_FLOAT_EQ(quadCorner(1).x, 0.5f);
}

TEST_F(TextLayout, ComponentsFollowTheirEntityAndTakeTheDefaultFont) {
    Area area(&engine.generalAllocator());
    Entity* e = area.createEntity("Label");
    e->transform().setPosition({3, 2, 0});
    TextComponent* label = e->addComponent<TextComponent>();
    EXPECT_EQ(label->alignment, 9);
    label->text = "hi";
    engine.graphics().createMaterials();
    text->onFrameUpdate(engine, area, 0.016f);
    // The box is one unit wide and high, with its x0 and y0 at the entity's position.
    EXPECT_FLOAT_EQ(label->alignment_rect.x0, 3.0f);
    EXPECT_FLOAT_EQ(label->alignment_rect.y0, 2.0f);
    EXPECT_FLOAT_EQ(label->alignment_rect.x1, 4.0f);
    EXPECT_FLOAT_EQ(label->alignment_rect.y1, 3.0f);
    area.clearEntities();
}

TEST_F(TextLayout, NullTextIsReportedAndDrawsNothing) {
    const std::size_t before = commandCount();
    test::AssertCapture asserts;
    // The length is not zero, so the null pointer itself is what stops the drawing, not the
    // empty-text case.
    TextRenderRequest r(nullptr, 3);
    layout(r);
    EXPECT_EQ(commandCount(), before);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "A nullptr should never be passed into the render text method.");
}
