/*
 * Adds the atlas, the batch buffers and the render resolution to the context and target the base
 * fixture provides, and undoes them before the base destroys that target.
 */
#include "support/oska_gl_backend_fixture.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture_atlas.h"

namespace oska::test {

void GlBackendTest::SetUp() {
    GlTest::SetUp();
    // A failed ASSERT in the base returns only from the base, so without this check setup would go
    // on with no context.
    if (HasFatalFailure()) return;
    gfx::setAtlasLimits(m_atlasSize, m_atlasLayers);
    ASSERT_TRUE(gfx::createAtlas());
    gfx::createBatchBuffers(gfx::kBatchVertices, gfx::kBatchIndices);
    gfx::setRenderResolution(m_width, m_height);
    gfx::beginFrame();
}

void GlBackendTest::TearDown() {
    gfx::beginFrame();
    gfx::endRenderPass();
    gfx::releaseBatchBuffers();
    gfx::destroyStandardShaders();
    gfx::destroyAtlas();
    gfx::setAtlasLimits(0, 0);
    gfx::setRenderResolution(1920, 1080);
    // The context outlives the test, so bindings left here would reach the next one.
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    GlTest::TearDown();
}

void GlBackendTest::registerSpriteShaders() {
    ASSERT_TRUE(gfx::registerStandardShader(COLORED, "assets/shaders/color.vs", "assets/shaders/color.fs"));
    ASSERT_TRUE(
        gfx::registerStandardShader(TEXTURED, "assets/shaders/textured_atlas.vs", "assets/shaders/textured_atlas.fs"));
}

}  // namespace oska::test
