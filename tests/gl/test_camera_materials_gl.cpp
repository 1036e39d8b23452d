// The scene framebuffer and its letterboxed presentation, material binding
// and the uniforms passes carry, against a real GL context.

#include <epoxy/gl.h>

#include <glm/gtc/type_ptr.hpp>

#include <cstdlib>
#include <vector>

#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/graphics/oska_vertex_buffer.h"
#include "support/oska_asset_test_support.h"
#include "support/oska_gl_backend_fixture.h"
#include "support/oska_gl_context.h"
#include "support/oska_test_support.h"

namespace gfx = oska::gfx;
using oska::Camera;
using oska::test::GlTest;

namespace {

// Red goes in the top byte and alpha in the lowest, so packed(51, 51, 51, 255) is 0x333333FF. Each
// channel is widened before its shift, because a byte promotes to signed int and 255 << 24 does
// not fit there.
constexpr std::uint32_t packed(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(g) << 16 |
           static_cast<std::uint32_t>(b) << 8 | a;
}
// The shift on an unsigned value fills with zeros, so the top channel needs no mask, unlike the
// two below.
int red(std::uint32_t p) { return static_cast<int>(p >> 24); }
int green(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int blue(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }

// Camera keeps the scene framebuffer and the resolution type as static state that outlives a
// single camera, so each test starts with the framebuffer released, at 1280 x 720, and its first
// bind has to create it.
class CameraGlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
        Camera::releaseSceneFrameBuffer();
    }
    void TearDown() override {
        // Releasing comes before the base fixture is torn down, and the sizes go back to 1920 x
        // 1080 so that later tests do not inherit 1280 x 720.
        Camera::releaseSceneFrameBuffer();
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        gfx::setRenderResolution(1920, 1080);
        glBindVertexArray(0);
        glUseProgram(0);
        GlTest::TearDown();
    }
};

}  // namespace

TEST_F(CameraGlTest, SceneFrameBufferIsMadeOnceAtTheRenderSize) {
    Camera camera;
    // A rectangle other than the full view makes the reset on creation visible.
    camera.setViewRect(oska::Rect2f(1, 1, 5, 5));
    oska::test::LogCapture log;
    camera.bindFrameBuffer();
    // This is a copy, so it still holds the names of the first bind when the later binds are
    // compared with it.
    const oska::SceneFrameBuffer first = Camera::sceneFrameBuffer();
    ASSERT_NE(first.framebuffer, 0u);
    EXPECT_NE(first.colorTexture, 0u);
    EXPECT_NE(first.renderbuffer, 0u);
    EXPECT_EQ(camera.viewRect(), oska::Rect2f(0, 0, 16, 9));  // reset on creation
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_FALSE(log.contains("Failed to create the Framebuffer for this camera"));
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<std::uint32_t>(bound), first.framebuffer);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // GL returns the viewport as x, y, width, height; elements 2 and 3 are the size.
    EXPECT_EQ(viewport[2], 1280);
    EXPECT_EQ(viewport[3], 720);
    // The level queries read whichever texture is bound, so the scene's colour texture is bound
    // first.
    glBindTexture(GL_TEXTURE_2D, first.colorTexture);
    GLint format = 0, width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(format, GL_RGB16F);
    EXPECT_EQ(width, 1280);

    // A later bind (by any camera) reuses it and leaves view rectangles alone.
    Camera other;
    other.setViewRect(oska::Rect2f(1, 1, 5, 5));
    other.bindFrameBuffer();
    EXPECT_EQ(Camera::sceneFrameBuffer().framebuffer, first.framebuffer);
    EXPECT_EQ(other.viewRect(), oska::Rect2f(1, 1, 5, 5));

    // A new resolution type keeps its names (draws recorded before the
    // change bind them); the next bind gives its storage the new size.
    Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
    camera.bindFrameBuffer();
    const oska::SceneFrameBuffer resized = Camera::sceneFrameBuffer();
    EXPECT_EQ(resized.framebuffer, first.framebuffer);
    EXPECT_EQ(resized.colorTexture, first.colorTexture);
    EXPECT_EQ(resized.renderbuffer, first.renderbuffer);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindTexture(GL_TEXTURE_2D, resized.colorTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 1920);
    GLint depthWidth = 0;
    // The depth storage is measured separately because a framebuffer whose attachments differ in
    // size can still be complete; the status check above would not notice a renderbuffer left at
    // 1280.
    glBindRenderbuffer(GL_RENDERBUFFER, resized.renderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &depthWidth);
    EXPECT_EQ(depthWidth, 1920);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1920);
    EXPECT_EQ(viewport[3], 1080);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CameraGlTest, ClearResetsColourDepthAndStencil) {
    Camera camera;
    camera.clearColor() = oska::Color(0.25f, 0.5f, 2.0f, 1.0f);
    camera.bindFrameBuffer();
    // What an earlier frame may have left.
    glClearColor(1, 1, 1, 1);
    // These values differ from the ones expected later, so a buffer that clear() misses keeps a
    // value the checks reject.
    glClearDepth(0.25);
    glClearStencil(7);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Only the depth clear value is put back. The stencil one stays at 7, so clear() passes only
    // if it sets that value to 0 itself.
    glClearDepth(1.0);
    camera.clear();
    float colour[3] = {};
    float depth = 0.0f;
    // Starting at 9, neither the old 7 nor the expected 0, shows up a read that writes nothing.
    GLubyte stencil = 9;
    glReadPixels(5, 7, 1, 1, GL_RGB, GL_FLOAT, colour);
    glReadPixels(5, 7, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // Single bytes are read here, so rows are packed without padding; the default alignment of 4
    // is restored right after.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(5, 7, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[1], 0.5f);
    // A value of 2 survives only in a floating-point colour buffer; a normalized one would clamp
    // it to 1.
    EXPECT_FLOAT_EQ(colour[2], 2.0f);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    EXPECT_EQ(stencil, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CameraGlTest, PresentFrameCopiesTheSceneIntoTheLetterbox) {
    Camera camera;
    camera.clearColor() = oska::Color(1, 0, 0, 1);
    camera.bindFrameBuffer();
    camera.clear();
    camera.setWindowSize(m_width, m_height);  // 64 x 64: bars above and below
    // At 16:9 a width of 64 gives a height of 36, which leaves (64 - 36) / 2 = 14 rows on each
    // side. The rectangle holds corners, not a size: rows 14 up to 50.
    ASSERT_EQ(camera.letterboxRect(), oska::Rect2i(0, 14, 64, 50));

    oska::HDRControlSystem hdr;  // its chain is not built yet: the plain copy is used
    ASSERT_EQ(oska::HDRControlSystem::instance(), &hdr);
    camera.presentFrame(m_framebuffer);
    // The target is bound again before reading, so the pixels do not depend on which framebuffer
    // presentFrame leaves bound.
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    EXPECT_EQ(pixel(32, 32), packed(255, 0, 0, 255));
    // Row 15 lies just inside the picture, which begins at row 14, while rows 5 and 58 below fall
    // in the two bars.
    EXPECT_EQ(pixel(5, 15), packed(255, 0, 0, 255));
    EXPECT_EQ(pixel(32, 5), packed(51, 51, 51, 255));
    EXPECT_EQ(pixel(32, 58), packed(51, 51, 51, 255));
    EXPECT_NE(Camera::frameCopyProgram(), 0u);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The viewport is left on the letterbox, with its height of 50 - 14 = 36, and not on the whole
    // window.
    EXPECT_EQ(viewport[1], 14);
    EXPECT_EQ(viewport[3], 36);

    // A wide window: bars left and right.
    makeTarget(64, 16);
    camera.setWindowSize(64, 16);
    camera.presentFrame(m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // The left edge is (64 - 28.4) / 2 = 17.8, cut to 17, and the right edge is 17 + 28 = 45.
    // Columns 5 and 55 are therefore bars and 31 is picture.
    EXPECT_EQ(camera.letterboxRect(), oska::Rect2i(17, 0, 45, 16));  // fitted width 28.4, centred
    EXPECT_EQ(pixel(5, 8), packed(51, 51, 51, 255));
    EXPECT_EQ(pixel(31, 8), packed(255, 0, 0, 255));
    EXPECT_EQ(pixel(55, 8), packed(51, 51, 51, 255));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A letterbox the size of the scene framebuffer takes every texel as it is,
// where it lands: below bars as well as covering the whole target.
TEST_F(CameraGlTest, PresentFrameAtTheRenderSizeCopiesEveryTexel) {
    constexpr int kW = 1280, kH = 720;
    Camera camera;
    camera.bindFrameBuffer();
    std::vector<float> texels(static_cast<std::size_t>(kW) * kH * 3);
    // Each value is a whole number of 255ths, so it has an exact 8-bit result: value(1, 2, 1) is
    // (7 + 26 + 101) / 255 and must be shown as 134. Neighbouring texels and channels differ by
    // many steps, so a picture shifted by one texel or with swapped channels is caught.
    auto value = [](int x, int y, int c) {
        return static_cast<float>((x * 7 + y * 13 + c * 101) % 256) / 255.0f;
    };
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int c = 0; c < 3; ++c) texels[(static_cast<std::size_t>(y) * kW + x) * 3 + c] = value(x, y, c);
        }
    }
    glBindTexture(GL_TEXTURE_2D, Camera::sceneFrameBuffer().colorTexture);
    // Only the contents are replaced; the texture keeps the storage that bindFrameBuffer gave it.
    // A row of float triples is a multiple of four bytes, so the default unpack alignment adds no
    // padding.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGB, GL_FLOAT, texels.data());

    // The first height leaves no bars. The second, 800, gives bar = 40, so the picture fills rows
    // 40 to 759 and window row 40 must show scene row 0.
    for (const int windowHeight : {kH, kH + 80}) {
        makeTarget(kW, windowHeight);
        camera.setWindowSize(kW, windowHeight);
        const int bar = (windowHeight - kH) / 2;
        ASSERT_EQ(camera.letterboxRect(), oska::Rect2i(0, bar, kW, bar + kH));
        camera.presentFrame(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        const std::vector<std::uint8_t> shown = readPixels();
        // Mismatches are counted and reported once, since a check for each channel of nearly a
        // million pixels could flood the output.
        int wrong = 0;
        for (int y = 0; y < windowHeight; ++y) {
            for (int x = 0; x < kW; ++x) {
                const std::uint8_t* p = &shown[(static_cast<std::size_t>(y) * kW + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    const bool inside = y >= bar && y < bar + kH;
                    // 16-bit floats hold these values to well within half a step of 255.
                    const int expected = inside ? static_cast<int>(value(x, y - bar, c) * 255.0f + 0.5f) : 51;
                    // Picture texels must match exactly, while the grey of the bars may be one
                    // step off.
                    wrong += std::abs(p[c] - expected) > (inside ? 0 : 1);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "window height " << windowHeight;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {

// A full-screen triangle coloured by every kind of uniform the material uploads.
const char* const kProbeVertex = R"(#version 330 core
uniform mat4 uMatrix;
void main()
{
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    gl_Position = uMatrix * vec4(p, 0.0, 1.0);
}
)";
// Each colour channel depends on different uniforms, so one pixel tells which upload failed: red
// shows uColor and uScale, green uFlag, blue the texture and uPair. Sampling at 0.5 hits the
// centre of a 1 x 1 texture.
const char* const kProbeFragment = R"(#version 330 core
uniform vec4 uColor;
uniform float uScale;
uniform bool uFlag;
uniform vec2 uPair;
uniform sampler2D uTexture;
layout(location = 0) out vec4 outColor;
void main()
{
    vec4 t = texture(uTexture, vec2(0.5));
    outColor = vec4(uColor.r * uScale, uFlag ? 1.0 : 0.0, t.b * uPair.y, uColor.a);
}
)";

class MaterialGlTest : public GlTest {
protected:
    void TearDown() override {
        glDisable(GL_BLEND);
        glUseProgram(0);
        glBindVertexArray(0);
        // The array is made on the first drawProbe(), so a test that never draws has none to
        // delete. Deleting it is a GL call and comes before the base teardown.
        if (m_vao) glDeleteVertexArrays(1, &m_vao);
        GlTest::TearDown();
    }
    // The probe's vertex shader builds its corners from gl_VertexID and needs no attributes, but a
    // core profile still refuses to draw without a vertex array bound.
    void drawProbe() {
        if (!m_vao) glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    void clearTo(float r) {
        glClearColor(r, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    oska::test::TestAssets assets;
    GLuint m_vao = 0;
};

}  // namespace

TEST_F(MaterialGlTest, BindAppliesBlendProgramAndEveryValue) {
    auto shader = assets.shader();
    shader->loadFromSources(kProbeVertex, kProbeFragment);
    ASSERT_TRUE(shader->isLinked());
    // A standalone 1 x 1 texture whose blue channel is 255.
    auto texture = assets.texture(true);
    const std::uint8_t texel[4] = {0, 0, 255, 255};
    ASSERT_TRUE(texture->create(texel, 1, 1));

    oska::RenderMaterial material(shader);
    material.setBlendMode(oska::NONE);
    material.setValue("uMatrix", glm::mat4(1.0f));
    material.setValue("uColor", glm::vec4(1.0f, 0, 0, 1));
    material.setValue("uScale", 0.5f);
    material.setValue("uFlag", true);
    material.setValue("uPair", glm::vec2(0, 1));
    material.setValue("uTexture", oska::TextureBinding(3, texture));
    clearTo(0);
    // With no program in use beforehand, the one found after bind() must have been set by it.
    glUseProgram(0);
    material.bind();
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(static_cast<std::uint32_t>(program), shader->program());
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint unit = -1;
    // A sampler uniform holds the number of a texture unit, not a texture name, so 3 is the unit
    // given in the binding above.
    glGetUniformiv(shader->program(), shader->getUniformLocation("uTexture"), &unit);
    EXPECT_EQ(unit, 3);
    drawProbe();
    const std::uint32_t p = pixel(32, 32);
    // Half of 255 is 127.5, which may round either way, hence the tolerance of 1.
    EXPECT_NEAR(red(p), 128, 1);
    EXPECT_EQ(green(p), 255);
    EXPECT_EQ(blue(p), 255);

    // Values persist and are uploaded at every bind until replaced.
    material.setValue("uFlag", false);
    // The same uniform now takes another kind of value and another unit, so the new entry has to
    // replace the texture handle bound to unit 3.
    material.setValue("uTexture", oska::RenderMaterial::RawTexture{2, 0});
    clearTo(0);
    material.bind();
    drawProbe();
    EXPECT_EQ(green(pixel(32, 32)), 0);
    EXPECT_EQ(blue(pixel(32, 32)), 0);  // texture name 0 samples black
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A material whose shader is not loaded changes nothing.
    glUseProgram(0);
    oska::RenderMaterial empty{oska::AssetHandle<oska::Shader>()};
    // Additive blending is asked for so that a bind() which applied the blend mode before looking
    // at the shader would leave GL_BLEND enabled and fail below.
    empty.setBlendMode(oska::ADDITIVE_BLENDING);
    empty.bind();
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// A material's own additive mode adds the source at full strength, while the batch mode first
// scales it by its alpha. The flag, pair and texture are left unset because only red is read.
TEST_F(MaterialGlTest, AdditiveBlendingDiffersBetweenMaterialAndBatch) {
    auto shader = assets.shader();
    shader->loadFromSources(kProbeVertex, kProbeFragment);
    oska::RenderMaterial material(shader);
    material.setBlendMode(oska::ADDITIVE_BLENDING);
    material.setValue("uMatrix", glm::mat4(1.0f));
    material.setValue("uColor", glm::vec4(1.0f, 0, 0, 0.5f));
    material.setValue("uScale", 0.5f);  // source red 0.5, alpha 0.5

    clearTo(0.25f);
    material.bind();
    drawProbe();
    EXPECT_NEAR(red(pixel(32, 32)), 191, 2);  // 0.25 + 0.5

    // The target is cleared again; otherwise the second draw would add to the result of the first.
    clearTo(0.25f);
    material.bind();
    // This has to follow bind(), which sets the material's own blending and would otherwise
    // overwrite the batch mode.
    oska::applyBatchBlendMode(oska::ADDITIVE_BLENDING);
    drawProbe();
    EXPECT_NEAR(red(pixel(32, 32)), 128, 2);  // 0.25 + 0.5 × 0.5
}

TEST_F(MaterialGlTest, StreamArraysDrawThroughAMaterialWithTheCameraMatrices) {
    auto shader = assets.shader();
    ASSERT_TRUE(shader->loadFromFiles("assets/shaders/color.vs", "assets/shaders/color.fs"));
    oska::RenderMaterial material(shader);
    material.setBlendMode(oska::NONE);
    Camera camera;
    camera.setZoom(glm::vec3(1, 1, 1));
    camera.setPosition(glm::vec3(8, 0, 0));  // the triangle's corner moves to the view's middle

    oska::StreamVertexArray array(3);
    oska::Vertex* v = array.vertices();
    v[0].position = glm::vec4(0, 0, 0, 1);
    v[1].position = glm::vec4(8, 0, 0, 1);
    v[2].position = glm::vec4(0, 4.5f, 0, 1);
    for (int i = 0; i < 3; ++i) v[i].color = glm::vec4(1, 0, 0, 1);
    // The vertices were written through a plain pointer, so they must be uploaded before draw()
    // can use them.
    array.upload(array.range(0, 3));
    clearTo(0);
    array.draw(camera, material, 0, 3);
    // Pixel 34 lies about 8.6 units across the 16-unit view, just past the corner at 8. GL counts
    // rows from the bottom, so row 62 of 64 is near the top.
    EXPECT_EQ(pixel(34, 62), packed(255, 0, 0, 255));  // just right of the view's middle, at the top
    EXPECT_EQ(pixel(4, 62), packed(0, 0, 0, 255));     // left of it: nothing
    // Values are stored by uniform location, so the name is looked up first and its location then
    // finds the value. The test never sets uCameraView; draw() has to put the camera's matrix
    // there.
    ASSERT_NE(material.locations.findValue(std::string("uCameraView")), nullptr);
    EXPECT_EQ(material.values.findValue(*material.locations.findValue(std::string("uCameraView")))->get<glm::mat4>(),
              camera.viewMatrix());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {

// A batch shader tinted by a uniform.
const char* const kTintFragment = R"(#version 330 core
in vec4 vColor;
uniform vec4 uTint;
layout(location = 0) out vec4 outColor;
void main()
{
    outColor = vColor * uTint;
}
)";

// Replaces the fragment stage of a standard shader with one that multiplies by uTint, so that
// uniforms set through a pass can be read back as colour. Tests call openPass(), then rect() and
// the uniform calls, and last render(), which runs what was recorded.
class PassUniformGlTest : public oska::test::GlBackendTest {
protected:
    PassUniformGlTest() : GlBackendTest(64, 1) {}
    void SetUp() override {
        GlBackendTest::SetUp();
        ASSERT_TRUE(gfx::registerStandardShader(oska::COLORED_ARC, "assets/shaders/color.vs",
                                                "assets/shaders/color.fs"));
        // The vertex source stays the shipped one, so quads reach the tinting fragment shader with
        // the inputs the standard shader expects.
        std::string vertex = oska::test::readTextFile("assets/shaders/color.vs");
        gfx::standardShader(oska::COLORED_ARC).loadFromSources(vertex.c_str(), kTintFragment);
        ASSERT_TRUE(gfx::standardShader(oska::COLORED_ARC).isLinked());
        material = assets.material(oska::COLORED_ARC, oska::ALPHA_BLENDING);
    }
    void openPass() {
        gfx::beginRenderPass("PassUniformTest_RP", 0);
        // Target, viewport and clear are recorded ahead of the quads, so the quads land on a black
        // target of known size.
        gfx::bindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gfx::pushViewport(0, 0, m_width, m_height);
        gfx::pushClear(0, 0, 0, 1);
    }
    // Covers the full height of the 16 x 9 view between two x positions. The default vertex
    // colours do not alter the tint, as the tests read back exactly the tint they set.
    void rect(float x0, float x1) {
        const glm::vec3 p[4] = {{x0, 0, 0}, {x1, 0, 0}, {x1, 9, 0}, {x0, 9, 0}};
        const glm::vec2 uv[4] = {};
        const oska::Color c[4] = {};
        gfx::pushQuad(0, material, p, uv, c);
    }
    void render() {
        // Passes must be finished before they are rendered, and the target is bound afterwards for
        // the pixel reads.
        gfx::finishPasses();
        gfx::renderAllPasses();
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    }

    oska::test::TestAssets assets;
    gfx::MaterialHandle material;
};

}  // namespace

TEST_F(PassUniformGlTest, PassUniformsReachEveryDraw) {
    openPass();
    gfx::addPassUniform("uTint", oska::ShaderUniformValue(glm::vec4(0, 1, 0, 1)));
    rect(0, 16);
    render();
    // Two points far apart show that the tint holds across the whole quad.
    EXPECT_EQ(pixel(10, 10), packed(0, 255, 0, 255));
    EXPECT_EQ(pixel(60, 60), packed(0, 255, 0, 255));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PassUniformGlTest, UniformCommandsApplyFromTheirPlaceOn) {
    openPass();
    rect(0, 8);
    // Both quads share a material and could otherwise be joined into one draw, which can have only
    // one tint. The flush closes the first batch before the uniform changes.
    gfx::pushFlush();
    gfx::pushShaderUniform(oska::COLORED_ARC, "uTint", oska::ShaderUniformValue(glm::vec4(0, 0, 1, 1)));
    gfx::pushShaderUniform(oska::COLORED_ARC, "uMissing", oska::ShaderUniformValue(1.0f));  // no such uniform
    rect(8, 16);
    render();
    EXPECT_EQ(pixel(48, 32), packed(0, 0, 255, 255));
    // Uniforms are zero after linking, so the left quad is drawn with a tint of all zeros, alpha
    // included, and leaves the black clear colour. Column 16 is about x = 4, inside that quad;
    // column 48 is about x = 12, inside the other.
    EXPECT_EQ(blue(pixel(16, 32)), 0);  // drawn before the tint was set
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
