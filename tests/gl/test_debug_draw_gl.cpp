// Debug lines set up and drawn against a real GL context.

#include <epoxy/gl.h>

#include <algorithm>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/memory/oska_allocator.h"
#include "support/oska_gl_context.h"
#include "support/oska_test_support.h"

namespace gfx = oska::gfx;
using oska::Camera;
using oska::DebugDraw;
using oska::test::GlTest;

namespace {

// Runs the debug line drawer on a live context. SetUp prepares camera, atlas, shader and batch
// buffers before initialising the drawer; one test then checks GL state, the other renders queued
// lines and reads pixels back. The camera, graphics and drawer calls are static or free functions,
// so TearDown puts sizes and GL state back for later tests.
class DebugDrawGlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
        Camera::releaseSceneFrameBuffer();
        gfx::setAtlasLimits(64, 1);
        ASSERT_TRUE(gfx::createAtlas());
        // A fatal failure here or at the atlas ends SetUp early; GoogleTest then skips the test
        // body but still runs TearDown.
        ASSERT_TRUE(gfx::registerStandardShader(oska::COLORED, "assets/shaders/color.vs", "assets/shaders/color.fs"));
        gfx::createBatchBuffers(gfx::kBatchVertices, gfx::kBatchIndices);
        gfx::setRenderResolution(1280, 720);
        gfx::beginFrame();
        DebugDraw::clear();
        DebugDraw::init(&m_allocator, m_assets);
    }
    void TearDown() override {
        gfx::beginFrame();
        DebugDraw::clear();
        DebugDraw::shutdown();
        gfx::releaseBatchBuffers();
        gfx::destroyStandardShaders();
        gfx::destroyAtlas();
        gfx::setAtlasLimits(0, 0);
        Camera::releaseSceneFrameBuffer();
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        gfx::setRenderResolution(1920, 1080);
        glBindVertexArray(0);
        glUseProgram(0);
        glDisable(GL_BLEND);
        glLineWidth(1.0f);
        GlTest::TearDown();
    }

    // Declared before the assets, which hold its address: members are destroyed in reverse order,
    // so the allocator outlives them.
    oska::MallocAllocator m_allocator;
    oska::Assets m_assets{&m_allocator};
};

}  // namespace

TEST_F(DebugDrawGlTest, InitLoadsTheLineShaderAndSetsASupportedWidth) {
    EXPECT_TRUE(gfx::standardShader(oska::DEBUG_LINES).isLinked());
    GLfloat range[2] = {0, 0};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    // The wanted width is 2, limited to what the driver offers: a range of 1 to 1 gives 1, a range
    // of 1 to 10 gives 2.
    EXPECT_FLOAT_EQ(width, std::clamp(2.0f, range[0], range[1]));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DebugDrawGlTest, QueuedLineShowsInTheSceneFramebuffer) {
    Camera camera;
    camera.bindFrameBuffer();  // made at the render size
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const glm::vec2 a = camera.viewToWorld(0, 0);
    const glm::vec2 b = camera.viewToWorld(16, 9);
    // Halfway between two opposite corners of the view, so the line runs level through the middle.
    const float y = (a.y + b.y) * 0.5f;
    DebugDraw::line({a.x - 5.0f, y}, {b.x + 5.0f, y}, oska::Color(1, 0, 0, 1));  // across the whole view
    DebugDraw::line({a.x - 9.0f, y}, {a.x - 8.0f, y}, oska::Color(0, 1, 0, 1));  // left of it: culled
    DebugDraw::render(camera);
    gfx::finishPasses();
    gfx::renderAllPasses();

    glBindFramebuffer(GL_FRAMEBUFFER, Camera::sceneFrameBuffer().framebuffer);
    std::vector<std::uint8_t> column(720 * 4);
    // Column 640 is the middle of the 1280 wide image. Each read stores one RGBA pixel, so row 10
    // starts at byte 40.
    for (int row = 0; row < 720; ++row) glReadPixels(640, row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &column[row * 4]);
    int redRows = 0;
    for (int row = 0; row < 720; ++row) {
        if (column[row * 4] > 200 && column[row * 4 + 1] < 50) ++redRows;
    }
    EXPECT_GE(redRows, 1);
    // An upper bound as well as a lower one: a thick band or a red fill would fail too.
    EXPECT_LE(redRows, 4);
    ASSERT_EQ(gfx::renderPasses().size(), 1u);
    std::size_t lines = 0;
    // Each comparison adds 0 or 1. Two lines were queued, so a count of 1 shows the outside one
    // never became a command, which the pixel column alone could not tell.
    for (const gfx::Command& c : gfx::renderPasses()[0].commands) lines += c.kind == gfx::CMD_LINE;
    EXPECT_EQ(lines, 1u);
}
