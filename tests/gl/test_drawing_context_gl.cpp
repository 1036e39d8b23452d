// The drawing context end to end: shapes recorded, replayed into the scene
// framebuffer and presented into the fixture's target.

#include <epoxy/gl.h>

#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_gl_context.h"
#include "support/oska_test_support.h"

namespace gfx = oska::gfx;
using oska::Camera;
using oska::Color;
using oska::Graphics;
using oska::test::GlTest;

namespace {

// Packs a colour with red in the top byte, the layout the read-back values are compared in: opaque
// red (255, 0, 0, 255) becomes 0xFF0000FF. Widening before the shift matters, because a promoted
// 8-bit 255 shifted by 24 does not fit a signed 32-bit int.
constexpr std::uint32_t packed(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(g) << 16 |
           static_cast<std::uint32_t>(b) << 8 | a;
}

// Gives each test its own drawing context and a small target whose pixels can be checked exactly.
// Tests record shapes between a begin call and end, replay them with renderPassesToTarget, and
// only then read pixels through at.
class DrawingContextGlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        makeTarget(64, 36);  // 4 pixels per view unit, no letterbox bars
        gfx::setAtlasLimits(64, 1);
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
        graphics.initialize();
        gfx::beginFrame();
    }
    void TearDown() override {
        gfx::beginFrame();
        gfx::endRenderPass();
        graphics.shutdown();
        gfx::setAtlasLimits(0, 0);
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        gfx::setRenderResolution(1920, 1080);
        glBindVertexArray(0);
        glUseProgram(0);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        GlTest::TearDown();
    }
    // View units (y down) to a pixel of the target (y up).
    std::uint32_t at(float x, float y) {
        // The row is flipped: at(2, 2) reads column 8, row 36 - 1 - 8 = 27. Keep x below 16 and y
        // below 9, as x = 16 would give column 64, one past the edge.
        return pixel(static_cast<int>(x * 4.0f), m_height - 1 - static_cast<int>(y * 4.0f));
    }

    Graphics graphics;
};

}  // namespace

TEST_F(DrawingContextGlTest, FilledRectangleCircleAndRingReadBack) {
    graphics.beginColored(Graphics::FILL, Color(1, 0, 0, 1));
    graphics.drawRect(oska::Rect2f(0, 0, 8, 4.5f));
    graphics.end();
    graphics.beginColoredArc(Graphics::FILL, Color(0, 0, 1, 1));
    graphics.drawCircle({12, 4.5f, 2});
    graphics.end();
    // The ring's green comes from the line style set next, not from the colour passed here.
    graphics.beginColored(Graphics::OUTLINE, Color());
    graphics.setLineStyle({0.5f, Color(0, 1, 0, 1), 0});
    // Spans y 5.25 to 8.25, clear of the rectangle ending at 4.5, so no shape covers another's
    // sample points.
    graphics.drawCircle({4, 6.75f, 1.5f});
    graphics.end();
    renderPassesToTarget();

    EXPECT_EQ(at(2, 2), packed(255, 0, 0, 255));
    EXPECT_EQ(at(7.5f, 4.0f), packed(255, 0, 0, 255));
    EXPECT_EQ(at(12, 4.5f), packed(0, 0, 255, 255));
    EXPECT_EQ(at(13.2f, 4.5f), packed(0, 0, 255, 255));
    EXPECT_EQ(at(12, 7.5f), packed(0, 0, 0, 255));   // outside the circle
    EXPECT_EQ(at(15.5f, 8.5f), packed(0, 0, 0, 255));
    EXPECT_EQ(at(5.5f, 6.75f), packed(0, 255, 0, 255));  // on the ring
    EXPECT_EQ(at(4.0f, 6.75f), packed(0, 0, 0, 255));    // its hollow centre
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawingContextGlTest, ScissoredBlockIsClipped) {
    graphics.beginColored(Graphics::FILL | Graphics::SCISSOR, Color(1, 1, 1, 1));
    graphics.setScissorRect(oska::Rect2f(0, 0, 8, 9));
    // Fills the whole 16 x 9 view, so only the scissor can keep the right half black.
    graphics.drawRect(oska::Rect2f(0, 0, 16, 9));
    graphics.end();
    renderPassesToTarget();
    EXPECT_EQ(at(4, 4), packed(255, 255, 255, 255));
    EXPECT_EQ(at(12, 4), packed(0, 0, 0, 255));
}
