// The presentation chain picks its path by what rasterizing costs: this
// context (Mesa's software rasterizer under the test display) spends the
// process's CPU time on every pixel, and the measurement leaves the GL state
// it found.

#include <epoxy/gl.h>

#include "engine/graphics/oska_raster_cost.h"
#include "support/oska_gl_context.h"

using oska::test::GlTest;

TEST_F(GlTest, SoftwareRasterizerIsMeasuredAsShadingOnTheCpu) {
    // State a caller had set up, all different from the measurement's own.
    GLuint texture = 0, vertexArray = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(3, 4, 50, 60);
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);

    const oska::RasterCostSample sample = oska::measureRasterCost();
    EXPECT_GT(sample.extraPixels, 0.0);
    EXPECT_GT(sample.largeCpuNs, sample.smallCpuNs);
    EXPECT_TRUE(oska::rasterizesOnCpu(sample)) << oska::rasterCpuNsPerPixel(sample) << " ns a pixel";

    GLint value = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), m_framebuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(static_cast<GLuint>(value), texture);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), vertexArray);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 4);
    EXPECT_EQ(viewport[2], 50);
    EXPECT_EQ(viewport[3], 60);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteTextures(1, &texture);
}
