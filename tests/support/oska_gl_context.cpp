/*
 * Gives each test the process's one headless context, made current again, and an offscreen target
 * of its own. The fixture's size and name fields are copies of the target's, refreshed by
 * makeTarget().
 */
#include "support/oska_gl_context.h"

#include <epoxy/gl.h>

#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_render_pass.h"

namespace oska::test {

bool GlContext::acquire() { return acquireHeadlessGl(); }

void GlContext::release() {}

bool GlContext::available() { return headlessGlAvailable(); }

void GlTest::SetUpTestSuite() { GlContext::acquire(); }
void GlTest::TearDownTestSuite() {}

void GlTest::SetUp() {
    ASSERT_TRUE(GlContext::acquire()) << "no OpenGL 3.3+ context could be created through Mesa";
    makeTarget(64, 64);
}

void GlTest::TearDown() {
    m_target.destroy();
    m_framebuffer = m_colour = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlTest::makeTarget(int width, int height) {
    // The assertion waits until the fields are copied: a failing ASSERT returns at once, and they
    // would keep the names of a target that create() has just destroyed.
    const bool complete = m_target.create(width, height);
    m_width = width;
    m_height = height;
    m_framebuffer = m_target.framebuffer();
    m_colour = m_target.colour();
    ASSERT_TRUE(complete) << "the offscreen framebuffer is incomplete";
}

std::uint32_t GlTest::pixel(int x, int y) const { return m_target.pixel(x, y); }

std::vector<std::uint8_t> GlTest::readPixels() const { return m_target.readPixels(); }

void GlTest::renderPassesToTarget() {
    gfx::finishPasses();
    Camera camera;
    camera.clearColor() = Color(0, 0, 0, 1);
    camera.bindFrameBuffer();
    camera.clear();
    gfx::renderAllPasses(Camera::clearedSceneStart());
    camera.setWindowSize(m_width, m_height);
    camera.presentFrame(m_framebuffer);
    // pixel() and readPixels() read whatever framebuffer is bound, so the target has to be bound
    // when this returns.
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
}

}  // namespace oska::test
