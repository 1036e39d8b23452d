// Render passes replayed through the real batch into the fixture's target.

#include <epoxy/gl.h>

#include <vector>

#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/graphics/oska_vertex_buffer.h"
#include "bench/oska_counting_device.h"
#include "support/oska_asset_test_support.h"
#include "support/oska_gl_backend_fixture.h"
#include "support/oska_test_support.h"

namespace gfx = oska::gfx;
using oska::test::GlTest;

namespace {

// Records render passes through the gfx calls, replays them with real GL and compares the pixels
// read back with exact colours. ReplayTest works on a backend its fixture has prepared: openPass()
// starts a pass on the fixture's target, rect() or pushMesh() adds geometry, and nothing is drawn
// until render() replays it. BackendTest starts without a backend and drives gfx::init and
// gfx::shutdown itself. The atlas, the batch and the pass list are global to gfx, so tests undo
// the devices and limits they set.
constexpr std::uint32_t packed(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(g) << 16 |
           static_cast<std::uint32_t>(b) << 8 | a;
}
using oska::test::texel;

const char* const kPass = "ReplayTest_RP";
const char* const kSecond = "ReplayTest_RP2";

class ReplayTest : public oska::test::GlBackendTest {
protected:
    void SetUp() override {
        GlBackendTest::SetUp();
        registerSpriteShaders();
        if (HasFatalFailure()) return;
    }

    // Opens a pass drawing into the fixture's target, cleared to colour.
    void openPass(const char* name, std::uint32_t flags, glm::vec4 clear = {0, 0, 0, 1}) {
        // The target is bound before the viewport and the clear are pushed, so that both apply to
        // it. A negative clear alpha means no clear, for tests that fill the target themselves.
        gfx::beginRenderPass(name, flags);
        gfx::bindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gfx::pushViewport(0, 0, m_width, m_height);
        if (clear.a >= 0.0f) gfx::pushClear(clear.r, clear.g, clear.b, clear.a);
    }

    // area holds two corners (x0, y0, x1, y1), not a size: {8, 0, 16, 9} is the right half of the
    // 16 x 9 view. z is both the depth handed to the pass and the z of each corner. uv (0, 0) goes
    // with the corner at the smaller y, which is the top of the picture.
    static void rect(float z, const gfx::MaterialHandle& m, glm::vec4 area, glm::vec4 colour, glm::vec2 uvSpan = {1, 1}) {
        const glm::vec3 p[4] = {{area.x, area.y, z}, {area.z, area.y, z}, {area.z, area.w, z}, {area.x, area.w, z}};
        const glm::vec2 uv[4] = {{0, 0}, {uvSpan.x, 0}, {uvSpan.x, uvSpan.y}, {0, uvSpan.y}};
        const oska::Color col(colour.r, colour.g, colour.b, colour.a);
        const oska::Color c[4] = {col, col, col, col};
        gfx::pushQuad(z, m, p, uv, c);
    }

    // Tests that never call endRenderPass rely on finishPasses here before the replay. The target
    // is bound again afterwards so that the reads that follow come from it.
    void render() {
        gfx::finishPasses();
        gfx::renderAllPasses();
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    }

    oska::test::TestAssets assets;
};

}  // namespace

// Submission order is chosen to fail without sorting: drawn as pushed, green (z -2) would end on
// top at the left and blue (z -3) at the right. Sorted by z the order is blue, green, red, so red
// at z -1 covers both sample points.
TEST_F(ReplayTest, SortedPassDrawsTheNearerQuadLast) {
    gfx::MaterialHandle colored = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    openPass(kPass, 0x40);
    rect(-1.0f, colored, {0, 0, 16, 9}, {1, 0, 0, 1});
    rect(-3.0f, colored, {0, 0, 16, 9}, {0, 0, 1, 1});
    rect(-2.0f, colored, {0, 0, 8, 9}, {0, 1, 0, 1});
    render();
    EXPECT_EQ(pixel(10, 10), packed(255, 0, 0, 255));
    EXPECT_EQ(pixel(50, 50), packed(255, 0, 0, 255));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ReplayTest, ScissorClipsThePassAndEndsWithIt) {
    gfx::MaterialHandle colored = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    openPass(kPass, 0x20, {0, 0, 0, -1});  // no clear inside the scissor pass
    // The rectangle is in view units like the quad, so 8 of the 16 units keep the left half.
    gfx::setScissorRect(oska::Rect2f(0, 0, 8, 9));
    rect(0, colored, {0, 0, 16, 9}, {1, 1, 1, 1});
    gfx::endRenderPass();

    // The pass is only recorded so far. These direct GL calls take effect at once, ahead of the
    // replay, and give the area outside the scissor a known black; cleared later, they would wipe
    // the white quad.
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    render();
    EXPECT_EQ(pixel(10, 10), packed(255, 255, 255, 255));
    EXPECT_EQ(pixel(40, 10), packed(0, 0, 0, 255));
    // A scissor test left on would clip whatever is drawn or cleared after this pass.
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

// Expected reds are the blend results scaled to 8 bits: alpha blending gives 0.5 + 0.125 = 0.625,
// times 255 is about 159. Multiply keeps the whole target term even with a source alpha of 1, so
// 0.125 + 0.25 = 0.375, about 96, comes out brighter than the 64 it started from.
TEST_F(ReplayTest, BlendModesOfTheBatch) {
    struct Case {
        oska::BlendMode mode;
        glm::vec4 colour;
        std::uint8_t expectedRed;
    };
    // Target cleared to red 0.25 (64) before each draw.
    const Case cases[] = {
        {oska::NONE, {0.5f, 0, 0, 0.5f}, 128},
        {oska::ALPHA_BLENDING, {1.0f, 0, 0, 0.5f}, 159},     // 0.5 + 0.25 × 0.5
        {oska::ADDITIVE_BLENDING, {0.5f, 0, 0, 1.0f}, 191},  // 0.5 + 0.25
        {oska::MULTIPLY_BLENDING, {0.5f, 0, 0, 1.0f}, 96},   // 0.5 × 0.25 + 0.25
    };
    for (const Case& c : cases) {
        // Every case records kPass anew in a frame of its own, with its own clear, so no result
        // builds on the one before.
        gfx::beginFrame();
        gfx::MaterialHandle material = assets.material(oska::COLORED, c.mode);
        openPass(kPass, 0, {0.25f, 0, 0, 1});
        rect(0, material, {0, 0, 16, 9}, c.colour);
        render();
        // The tolerance of 2 absorbs rounding, since the cleared 0.25 is itself stored as 64 and
        // not 63.75.
        EXPECT_NEAR(static_cast<int>(pixel(32, 32) >> 24), c.expectedRed, 2) << oska::kBlendModeNames[c.mode];
    }
}

TEST_F(ReplayTest, TexturedQuadsAndMeshesReplayIdentically) {
    // 2 × 2 image: top row yellow, bottom row cyan.
    const std::uint32_t image[4] = {texel(255, 255, 0, 255), texel(255, 255, 0, 255), texel(0, 255, 255, 255),
                                    texel(0, 255, 255, 255)};
    auto texture = assets.texture();
    ASSERT_TRUE(texture->create(image, 2, 2));
    gfx::MaterialHandle textured = assets.material(oska::TEXTURED, oska::ALPHA_BLENDING, texture);
    gfx::MaterialHandle colored = assets.material(oska::COLORED, oska::ALPHA_BLENDING);

    openPass(kPass, 0);
    rect(0, textured, {0, 0, 8, 9}, {1, 1, 1, 1});
    // A mesh on the right half: a magenta triangle pair.
    std::vector<oska::Vertex> vertices(4);
    const glm::vec2 corners[4] = {{8, 0}, {16, 0}, {16, 9}, {8, 9}};
    for (int i = 0; i < 4; ++i) {
        vertices[static_cast<std::size_t>(i)].position = glm::vec4(corners[i], 0, 1);
        vertices[static_cast<std::size_t>(i)].color = glm::vec4(1, 0, 1, 1);
    }
    // Two triangles share the diagonal from corner 0 to corner 2, the usual split of a quad.
    const std::uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    gfx::pushMesh(0, colored, vertices.data(), 4, indices, 6);
    render();

    EXPECT_EQ(pixel(16, 60), packed(255, 255, 0, 255));  // top of the image
    EXPECT_EQ(pixel(16, 3), packed(0, 255, 255, 255));   // bottom of the image
    EXPECT_EQ(pixel(48, 32), packed(255, 0, 255, 255));
    // Kept to compare the whole picture with the second replay, not just the three sampled points.
    const std::vector<std::uint8_t> first = readPixels();

    // A frame without a step replays the same passes: the same picture.
    glClearColor(0, 0, 0, 0);
    // Wipes the target to zero alpha first, so a replay that drew nothing could not pass on the
    // old pixels.
    glClear(GL_COLOR_BUFFER_BIT);
    // Called without finishPasses or new recording: the finished passes must survive a replay and
    // be replayable again.
    gfx::renderAllPasses();
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    EXPECT_EQ(readPixels(), first);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Each layer of the atlas is a texture of its own: quads whose images lie on
// different layers still draw in one batch, each with its own texels.
TEST_F(ReplayTest, ImagesOnTwoLayersDrawInOneBatch) {
    // 2 x 2 images: yellow over cyan, and red over blue.
    const std::uint32_t first[4] = {texel(255, 255, 0, 255), texel(255, 255, 0, 255), texel(0, 255, 255, 255),
                                    texel(0, 255, 255, 255)};
    const std::uint32_t second[4] = {texel(255, 0, 0, 255), texel(255, 0, 0, 255), texel(0, 0, 255, 255),
                                     texel(0, 0, 255, 255)};
    auto a = assets.texture();
    ASSERT_TRUE(a->create(first, 2, 2));
    // Reservations fill the rest of the 64 x 64 layer 0, so the next image
    // lands on layer 1 and brings in its page.
    auto right = assets.texture();
    auto below = assets.texture();
    // The sizes leave out the 16 texels of padding that each image takes per axis. The 2 x 2 image
    // occupies 18 x 18, this one 46 x 64 and the next 18 x 46; together that is 324 + 2944 + 828 =
    // 4096 texels, exactly the 64 x 64 layer. Null pixels reserve the space without an image.
    ASSERT_TRUE(right->create(nullptr, 46 - 16, 64 - 16));
    ASSERT_TRUE(below->create(nullptr, 18 - 16, 46 - 16));
    auto b = assets.texture();
    ASSERT_TRUE(b->create(second, 2, 2));
    // These checks pin the layout the test depends on. If the second image also landed on layer 0,
    // a single draw call would prove nothing about layers.
    ASSERT_EQ(a->id, 0u);
    ASSERT_EQ(right->id, 0u);
    ASSERT_EQ(below->id, 0u);
    ASSERT_EQ(b->id, 1u);
    ASSERT_EQ(gfx::atlasPagesInUse(), 2u);
    ASSERT_NE(gfx::atlasPageTexture(1), gfx::textureArrayId());

    gfx::MaterialHandle left = assets.material(oska::TEXTURED, oska::ALPHA_BLENDING, a);
    gfx::MaterialHandle other = assets.material(oska::TEXTURED, oska::ALPHA_BLENDING, b);
    // Wraps the current device and counts the draw calls, while the drawing still reaches GL, as
    // the pixel checks below need.
    oska::bench::CountingDevice device(gfx::batchDevice());
    gfx::setBatchDevice(&device);
    openPass(kPass, 0);
    rect(0, left, {0, 0, 8, 9}, {1, 1, 1, 1});
    rect(0, other, {8, 0, 16, 9}, {1, 1, 1, 1});
    render();
    // The device is a local, so the batch has to let go of it before the test returns.
    gfx::setBatchDevice(nullptr);

    EXPECT_EQ(device.draws, 1u);
    EXPECT_EQ(pixel(16, 60), packed(255, 255, 0, 255));  // layer 0: top and bottom of the image
    EXPECT_EQ(pixel(16, 3), packed(0, 255, 255, 255));
    EXPECT_EQ(pixel(48, 60), packed(255, 0, 0, 255));  // layer 1
    EXPECT_EQ(pixel(48, 3), packed(0, 0, 255, 255));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ReplayTest, MaskedMeshUsesItsCustomVertexBuffer) {
    ASSERT_TRUE(gfx::registerStandardShader(oska::SPRITE_MASK, "assets/shaders/sprite/masked.vs",
                                            "assets/shaders/sprite/masked.fs"));
    const std::uint32_t green[4] = {texel(0, 255, 0, 255), texel(0, 255, 0, 255), texel(0, 255, 0, 255),
                                    texel(0, 255, 0, 255)};
    auto sprite = assets.texture();
    ASSERT_TRUE(sprite->create(green, 2, 2));
    auto mask = assets.texture();
    ASSERT_TRUE(mask->create(green, 2, 2));
    gfx::MaterialHandle masked = assets.material(oska::SPRITE_MASK, oska::ALPHA_BLENDING, sprite);

    // One record per mesh vertex, laid out to match the buffer below: two floats at byte 0, two at
    // byte 8 and an unsigned integer at byte 16, 20 bytes in all. A change to a field must be
    // carried over to the stride and the attribute offsets.
    struct Extra {
        float maskUV[2];
        float maskPosition[2];
        std::uint32_t maskLayer;
    };
    oska::VertexBuffer buffer(20);
    // The capacity counts vertices, not bytes: the four records of the first mesh alone take 80
    // bytes.
    ASSERT_TRUE(buffer.create(32));
    buffer.addAttribute(6, 2, oska::VertexBuffer::FLOAT, 0);
    buffer.addAttribute(7, 2, oska::VertexBuffer::FLOAT, 8);
    buffer.addAttribute(8, 1, oska::VertexBuffer::UNSIGNED_INT, 16);

    // Full-view quad; the mask covers its left half (mask x runs 0 → 2).
    std::vector<oska::Vertex> vertices(4);
    std::vector<Extra> extra(4);
    const glm::vec2 corners[4] = {{0, 0}, {16, 0}, {16, 9}, {0, 9}};
    const glm::vec2 local[4] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    // uvRect holds two opposite corners, so half their sum is the middle of the image. All four
    // vertices share this one uv, so the whole quad samples plain green and only the mask position
    // varies across it.
    const glm::vec2 centre = glm::vec2(sprite->uvRect.x + sprite->uvRect.z, sprite->uvRect.y + sprite->uvRect.w) * 0.5f;
    const glm::vec2 maskCentre = glm::vec2(mask->uvRect.x + mask->uvRect.z, mask->uvRect.y + mask->uvRect.w) * 0.5f;
    for (std::size_t i = 0; i < 4; ++i) {
        vertices[i].position = glm::vec4(corners[i], 0, 1);
        vertices[i].uv = centre;
        vertices[i].layer = sprite->id;
        // The mask has its own layer index, separate from the sprite's, as the two images need not
        // share an atlas layer.
        extra[i] = Extra{{maskCentre.x, maskCentre.y}, {local[i].x, local[i].y}, mask->id};
    }
    const std::uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    openPass(kPass, 0);
    gfx::pushMesh(0, masked, vertices.data(), 4, indices, 6, &buffer, extra.data());

    // A second pass: a mesh longer than its custom buffer copies only what fits.
    gfx::beginRenderPass(kSecond, 0);
    // 40 vertices exceed the 32 the custom buffer was created for, and the indices run up to 38,
    // past its end. The vertices are all equal, so the triangles have no area and the first pass's
    // picture stays as it was for the checks below.
    std::vector<oska::Vertex> many(40);
    std::vector<Extra> manyExtra(40, Extra{{0, 0}, {5, 5}, 0});
    std::vector<std::uint32_t> manyIndices(39);
    for (std::uint32_t i = 0; i < 39; ++i) manyIndices[i] = i;
    gfx::pushMesh(0, masked, many.data(), 40, manyIndices.data(), 39, &buffer, manyExtra.data());
    render();

    EXPECT_EQ(pixel(10, 32), packed(0, 255, 0, 255));
    // Column 50 is in the right half, where the mask x is above 1, so the quad is cut away and the
    // clear colour shows.
    EXPECT_EQ(pixel(50, 32), packed(0, 0, 0, 255));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Attributes 6 to 8 must be off again in the batch's vertex array, or later draws without a
    // custom buffer would still fetch from this one. enabled starts at 1 so that a query that
    // writes nothing fails the check.
    for (int binding = 6; binding <= 8; ++binding) {
        GLint enabled = 1;
        glBindVertexArray(gfx::batchBuffers().vertexArray);
        glGetVertexAttribiv(static_cast<GLuint>(binding), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, 0) << binding;
    }
    glBindVertexArray(0);
    // Destroyed only after render(), because the recorded meshes point to it until they are drawn.
    buffer.destroy();
}

TEST_F(ReplayTest, BatchBuffersAreReleased) {
    // A reference, so the checks after the release see the live fields. The GL names are copied
    // first because the release sets those fields to 0.
    const gfx::BatchBuffers& batch = gfx::batchBuffers();
    const std::uint32_t vao = batch.vertexArray;
    const std::uint32_t vbo = batch.vertexBuffer;
    ASSERT_NE(vao, 0u);
    EXPECT_EQ(batch.vertexCapacity, 1245184u);
    EXPECT_EQ(batch.indexCapacity, 98304u);
    gfx::releaseBatchBuffers();
    EXPECT_EQ(batch.vertexArray, 0u);
    EXPECT_EQ(batch.vertexBuffer, 0u);
    EXPECT_EQ(batch.indexBuffer, 0u);
    // Asks GL itself, since zeroed fields alone would not show that the objects were deleted.
    EXPECT_FALSE(glIsVertexArray(vao));
    EXPECT_FALSE(glIsBuffer(vbo));
}

namespace {

// Derives from GlTest and not from the backend fixture, so a test begins with a context but no gfx
// state and calls gfx::init itself.
class BackendTest : public GlTest {
protected:
    void TearDown() override {
        // Runs even when an ASSERT ends the test early, and comes before the base teardown so that
        // GL objects are deleted while the context is still there. Resetting the limits keeps the
        // small test atlas from reaching later tests.
        gfx::shutdown();
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
    }
};

}  // namespace

TEST_F(BackendTest, InitBuildsLayersShadersAndBatchAndShutdownReleasesThem) {
    // Must come before init, which sizes the texture array from these limits; the log line checked
    // below shows them as 64, 64 and 4.
    gfx::setAtlasLimits(64, 4);
    oska::test::LogCapture capture;
    gfx::init(0);
    EXPECT_TRUE(capture.contains("Initializing the OpenGL 3.3 Graphics Backend"));
    EXPECT_TRUE(capture.contains("Creating Texture Array"));
    EXPECT_TRUE(capture.contains("Registering Standard Shaders"));
    EXPECT_TRUE(capture.contains("width: 64, height: 64, depth: 4"));
    EXPECT_FALSE(capture.contains("Failed To Open"));
    EXPECT_FALSE(capture.contains("SHADER_COMPILATION"));

    const auto& views = gfx::atlasLayerTextures();
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(gfx::atlasLayerName(3), "ATLAS[3]");
    EXPECT_EQ(gfx::atlasLayerMaterialName(0), "ATLAS[0]_MATERIAL");
    // Each atlas layer is also exposed as a texture that covers the whole layer, with a material
    // to draw it. owned is false because the view has no allocation of its own to give back.
    for (std::uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(views[i].isLoaded());
        EXPECT_EQ(views[i]->id, i);
        EXPECT_EQ(views[i]->atlasRect, (gfx::AtlasRect{0, 0, 64, 64}));
        EXPECT_EQ(views[i]->uvRect, glm::vec4(0, 0, 1, 1));
        EXPECT_FALSE(views[i]->owned);
        EXPECT_EQ(views[i].entry()->name, gfx::atlasLayerName(i));
        EXPECT_EQ(views[i].entry()->path, oska::kInternalAssetPath);
        const auto& m = gfx::atlasLayerMaterials()[i];
        ASSERT_TRUE(m.isLoaded());
        EXPECT_EQ(m.entry()->name, gfx::atlasLayerMaterialName(i));
        EXPECT_EQ(m->shader, oska::TEXTURED);
        EXPECT_EQ(m->blendMode, oska::ALPHA_BLENDING);
        EXPECT_EQ(m->diffuse, views[i]);
    }
    for (oska::StandardShader slot : {oska::COLORED, oska::COLORED_ARC, oska::TEXTURED, oska::LIGHTING_WARP,
                                      oska::LIGHTING_UNWARP, oska::LIGHTING_ALPHA}) {
        EXPECT_TRUE(gfx::standardShader(slot).isLinked()) << oska::standardShaderName(slot);
    }
    // A slot that init does not fill reports program 0.
    EXPECT_EQ(gfx::standardShader(oska::BLOOM_MAPPED).program(), 0u);

    const std::uint32_t array = gfx::textureArrayId();
    const std::uint32_t vao = gfx::batchBuffers().vertexArray;
    ASSERT_NE(array, 0u);
    ASSERT_NE(vao, 0u);
    // Left alive, along with an open pass, so that shutdown is tried with work still outstanding:
    // it has to empty the pass list, and the texture must tolerate being released after it.
    oska::Texture2D placed;
    ASSERT_TRUE(placed.create(nullptr, 10, 10));
    gfx::beginRenderPass(kPass, 0);

    gfx::shutdown();
    EXPECT_FALSE(glIsTexture(array));
    EXPECT_FALSE(glIsVertexArray(vao));
    EXPECT_EQ(gfx::textureArrayId(), 0u);
    EXPECT_EQ(gfx::batchBuffers().vertexArray, 0u);
    EXPECT_TRUE(gfx::renderPasses().empty());
    EXPECT_EQ(gfx::standardShader(oska::TEXTURED).program(), 0u);
    EXPECT_TRUE(gfx::atlasLayerTextures().empty());
    placed.release();  // after the atlas is gone: nothing to return it to

    // A second start-up begins with fresh free lists.
    gfx::init(0);
    // One full 64 x 64 rectangle in each list shows that the 10 x 10 allocation from the first run
    // left no hole behind.
    for (const auto& list : gfx::atlasState().freeLists) {
        EXPECT_EQ(list.rects, (std::vector<gfx::AtlasRect>{{0, 0, 64, 64}}));
    }

    oska::test::AssertCapture asserts;
    // Shutting down first makes the last check meaningful: the non-zero texture array can then
    // come only from init(1), which reports one failed assertion and still sets up the backend.
    gfx::shutdown();
    gfx::init(1);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "Currently only OpenGL 3.3+ is supported");
    EXPECT_NE(gfx::textureArrayId(), 0u);
}
