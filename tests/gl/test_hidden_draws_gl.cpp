// A frame whose far layers lie under an opaque sky over the whole view: the
// replay that leaves the hidden layers out gives the picture of the replay
// that draws every pass.

#include <epoxy/gl.h>

#include <vector>

#include "bench/oska_counting_device.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture.h"
#include "support/oska_asset_test_support.h"
#include "support/oska_gl_backend_fixture.h"

namespace gfx = oska::gfx;

namespace {

using oska::test::texel;

const char* const kFar = "HiddenTest_Far";
const char* const kScene = "HiddenTest_Scene";

class HiddenDrawsGlTest : public oska::test::GlBackendTest {
protected:
    void SetUp() override {
        GlBackendTest::SetUp();
        registerSpriteShaders();
        if (HasFatalFailure()) return;
        // Made once the atlas exists.
        farOpaque = image({texel(200, 90, 40, 255), texel(20, 20, 40, 255), texel(20, 20, 40, 255),
                           texel(250, 200, 90, 255)},
                          oska::NONE);
        farSeeThrough =
            image({texel(0, 0, 0, 0), texel(90, 90, 110, 255), texel(90, 90, 110, 128), texel(0, 0, 0, 0)},
                  oska::ALPHA_BLENDING);
        sky = image({texel(60, 40, 90, 255), texel(230, 120, 70, 255), texel(30, 20, 50, 255),
                     texel(240, 170, 80, 255)},
                    oska::NONE);
        sprites = image({texel(255, 255, 255, 255), texel(0, 0, 0, 0), texel(40, 200, 230, 200),
                         texel(255, 0, 80, 255)},
                        oska::ALPHA_BLENDING);
        tint = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
        // The passes name the scene framebuffer: made before they are recorded.
        oska::Camera().bindFrameBuffer();
    }

    static void rect(const gfx::MaterialHandle& m, glm::vec4 area, float z, glm::vec4 colour, float repeat = 1.0f) {
        const glm::vec3 p[4] = {{area.x, area.y, z}, {area.z, area.y, z}, {area.z, area.w, z}, {area.x, area.w, z}};
        const glm::vec2 uv[4] = {{0, 0}, {repeat, 0}, {repeat, 1}, {0, 1}};
        const oska::Color c(colour.r, colour.g, colour.b, colour.a);
        const oska::Color cs[4] = {c, c, c, c};
        gfx::pushQuad(z, m, p, uv, cs);
    }

    // The frame: far layers (an opaque one and a see-through one over it)
    // in a plain pass, then the depth-sorted scene with the sky (opaque,
    // placed at `skyX`) under sprites.
    void record(float skyX) {
        gfx::beginFrame();
        gfx::beginRenderPass(kFar, gfx::PASS_CULL_FACES);
        gfx::bindFramebuffer(GL_FRAMEBUFFER, oska::Camera::sceneFrameBuffer().framebuffer);
        rect(farOpaque, {-4, 0, 20, 9}, -70, {0.7f, 0.7f, 0.85f, 1}, 3);
        rect(farSeeThrough, {0, 3, 16, 9}, -70, {1, 1, 1, 1}, 2);
        gfx::endRenderPass();
        gfx::beginRenderPass(kScene, 0x55);
        gfx::bindFramebuffer(GL_FRAMEBUFFER, oska::Camera::sceneFrameBuffer().framebuffer);
        rect(sprites, {2, 5, 6, 8}, -10, {1, 1, 1, 1});
        rect(sky, {skyX, -2, skyX + 24, 11}, -95, {1, 1, 1, 1});
        rect(tint, {4, 1, 12, 4}, -5, {0.9f, 0.2f, 0.1f, 0.5f});
        gfx::endRenderPass();
        gfx::finishPasses();
    }

    // Into the camera's scene framebuffer, every pass drawn whole (`all`)
    // or with the hidden draws left out; then presented into the target.
    std::vector<std::uint8_t> render(bool all, std::uint64_t& draws) {
        oska::bench::CountingDevice device(gfx::batchDevice());
        gfx::setBatchDevice(&device);
        oska::Camera camera;
        camera.clearColor() = oska::Color(0.1f, 0.2f, 0.3f, 1);
        camera.bindFrameBuffer();
        camera.clear();
        if (all) {
            for (const gfx::RenderPass& pass : gfx::renderPasses()) gfx::submitPass(pass);
        } else {
            gfx::renderAllPasses(oska::Camera::clearedSceneStart());
        }
        gfx::setBatchDevice(nullptr);
        draws = device.draws;
        camera.setWindowSize(m_width, m_height);
        camera.presentFrame(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        return readPixels();
    }

    gfx::MaterialHandle image(const std::uint32_t (&texels)[4], oska::BlendMode blend) {
        auto texture = assets.texture();
        EXPECT_TRUE(texture->create(texels, 2, 2));
        return assets.material(oska::TEXTURED, blend, texture);
    }

    oska::test::TestAssets assets;
    gfx::MaterialHandle farOpaque, farSeeThrough, sky, sprites, tint;
};

}  // namespace

TEST_F(HiddenDrawsGlTest, LayersUnderAnOpaqueSkyAreLeftOutWithThePictureUnchanged) {
    std::uint64_t drawn = 0, all = 0;
    // The sky over the whole view: the far pass is not drawn.
    record(-4);
    const std::vector<std::uint8_t> whole = render(true, all);
    const std::vector<std::uint8_t> left = render(false, drawn);
    EXPECT_EQ(left, whole);
    EXPECT_LT(drawn, all);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The sky moved aside so that the far layers show at the left edge:
    // everything is drawn.
    record(0.5f);
    const std::vector<std::uint8_t> beside = render(true, all);
    EXPECT_EQ(render(false, drawn), beside);
    EXPECT_EQ(drawn, all);
    EXPECT_NE(beside, whole);
}
