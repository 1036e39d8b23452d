/*
 * Checks that the fixture's GL context is desktop GL 3.3 or newer, and that an Engine rendering
 * into the fixture's framebuffer fills it with its clear colour.
 */
#include <epoxy/gl.h>

#include "engine/core/oska_engine.h"
#include "support/oska_gl_context.h"

using oska::test::GlTest;

TEST_F(GlTest, ContextIsDesktopCore33OrNewer) {
    EXPECT_TRUE(epoxy_is_desktop_gl());
    EXPECT_GE(epoxy_gl_version(), 33);
}

TEST_F(GlTest, EngineRenderClearsTheTarget) {
    oska::Engine engine(0, nullptr);
    ASSERT_TRUE(engine.initialize());
    oska::Event size(oska::EVENT_WINDOW_SIZE);
    size.size = oska::SizeEvent{m_width, m_height};
    engine.eventQueue().dispatch(size);
    engine.render(m_framebuffer);
    // The clear colour (0.4, 0.4, 0.6, 1) in 8-bit channels.
    const std::uint32_t p = pixel(10, 10);
    // 0.4 * 255 = 102 and 0.6 * 255 = 153; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(static_cast<int>(p >> 24), 102, 1);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 102, 1);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 153, 1);
    EXPECT_EQ(p & 0xFF, 255u);
}
