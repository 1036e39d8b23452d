// Shaders, the atlas, textures and vertex buffers against a real GL context.

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/graphics/oska_vertex_buffer.h"
#include "support/oska_gl_context.h"
#include "support/oska_headless_gl.h"
#include "support/oska_test_support.h"

using oska::Shader;
using oska::Vertex;
using oska::test::GlTest;

namespace {

// Packs a texel for upload and readback as GL_RGBA with GL_UNSIGNED_BYTE: on a little-endian
// machine the bytes then lie in memory as r, g, b, a. rgba(1, 2, 3, 4) is 0x04030201.
constexpr std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(a) << 24;
}
// GlTest::pixel packs as 0xRRGGBBAA.
constexpr std::uint32_t packed(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // The byte order is the reverse of rgba(), so the two must not be mixed: opaque green is
    // 0x00FF00FF here and 0xFF00FF00 there.
    return static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(g) << 16 |
           static_cast<std::uint32_t>(b) << 8 | a;
}

// The 16 × 9 view, y down, as the passes use it.
glm::mat4 viewProjection() { return glm::ortho(0.0f, 16.0f, 9.0f, 0.0f, 0.0f, 100.0f); }

// True only when the uniform is listed under exactly this name, with this kind and a usable
// location. The lookup comes first in the condition because u holds nothing useful until it
// succeeds.
bool hasUniform(const Shader& shader, const char* name, oska::UniformType type) {
    Shader::Uniform u;
    return shader.findUniform(u, name) && u.type == type && u.location >= 0;
}

// Counts log entries, not occurrences: an entry that contains the text twice adds one.
int countLines(const oska::test::LogCapture& capture, const std::string& needle) {
    int n = 0;
    for (const auto& e : capture.entries()) n += e.text.find(needle) != std::string::npos;
    return n;
}

// A vertex at depth 0 for the view above. The uv and layer defaults serve untextured shapes; for
// atlas textures the layer has to be the texture's id.
Vertex corner(float x, float y, glm::vec4 colour, glm::vec2 uv = {0, 0}, std::uint32_t layer = 0) {
    Vertex v;
    v.position = glm::vec4(x, y, 0.0f, 1.0f);
    v.color = colour;
    v.uv = uv;
    v.layer = layer;
    return v;
}

// Has no SetUp of its own: each test sets the atlas limits it wants and creates the atlas itself.
// TearDown clears what the tests leave in global state, so a test may stop at a failed ASSERT
// without affecting the next one.
class GraphicsCoreTest : public GlTest {
protected:
    void TearDown() override {
        // The atlas goes first, while its page context and the GL context are still in place, and
        // the limits are put back afterwards.
        oska::gfx::destroyAtlas();
        oska::gfx::setAtlasPageContext({}, {});
        oska::gfx::setAtlasLimits(0, 0);
        glBindVertexArray(0);
        glUseProgram(0);
        GlTest::TearDown();
    }
};

}  // namespace

TEST_F(GraphicsCoreTest, EveryShippedStandardShaderBuildsWithItsUniforms) {
    struct Row {
        oska::StandardShader slot;
        const char* vertex;
        const char* fragment;
    };
    std::vector<Row> rows;
    for (const auto& row : oska::gfx::kStartupShaders) rows.push_back({row.slot, row.vertexPath, row.fragmentPath});
    // The debug line and sprite mask shaders are added by hand so that they are built and checked
    // along with the startup table.
    rows.push_back({oska::DEBUG_LINES, "assets/shaders/dbg_lines.vs", "assets/shaders/color.fs"});
    rows.push_back({oska::SPRITE_MASK, "assets/shaders/sprite/masked.vs", "assets/shaders/sprite/masked.fs"});

    oska::test::LogCapture capture;
    for (const Row& row : rows) {
        EXPECT_TRUE(oska::gfx::registerStandardShader(row.slot, row.vertex, row.fragment)) << row.fragment;
        const Shader& shader = oska::gfx::standardShader(row.slot);
        EXPECT_TRUE(hasUniform(shader, "uCameraProjection", oska::UNIFORM_MAT4)) << row.fragment;
        EXPECT_TRUE(hasUniform(shader, "uCameraView", oska::UNIFORM_MAT4)) << row.fragment;
    }
    EXPECT_FALSE(capture.contains("SHADER_COMPILATION"));
    EXPECT_FALSE(capture.contains("PROGRAM_LINKING"));
    // The atlas sampler is an array sampler, listed with its kind.
    EXPECT_FALSE(capture.contains("Could not handle uniform"));
    EXPECT_TRUE(hasUniform(oska::gfx::standardShader(oska::TEXTURED), "uDiffuseTexture", oska::UNIFORM_SAMPLER2D_ARRAY));

    const Shader& warp = oska::gfx::standardShader(oska::LIGHTING_WARP);
    for (const char* name : {"uHalfArc", "uY_offset_outer", "uY_offset_inner", "uScale"}) {
        EXPECT_TRUE(hasUniform(warp, name, oska::UNIFORM_FLOAT)) << name;
    }
    // The lighting passes sample an ordinary 2D texture, not the atlas array that TEXTURED uses,
    // so the expected kind differs.
    EXPECT_TRUE(hasUniform(warp, "uTexture", oska::UNIFORM_SAMPLER2D));
    EXPECT_TRUE(hasUniform(warp, "uResolution", oska::UNIFORM_VEC2));
    const Shader& unwarp = oska::gfx::standardShader(oska::LIGHTING_UNWARP);
    for (const char* name : {"uPower", "uHalfArc", "uAngFalloff", "uY_offset_outer", "uY_offset_inner",
                             "uOccludeFraction", "uScale"}) {
        EXPECT_TRUE(hasUniform(unwarp, name, oska::UNIFORM_FLOAT)) << name;
    }
    EXPECT_TRUE(hasUniform(unwarp, "uEdgeBlur", oska::UNIFORM_VEC2));
    EXPECT_TRUE(hasUniform(unwarp, "uTexture", oska::UNIFORM_SAMPLER2D));
    // None of the rows above fills this slot, so it must still be without a program.
    EXPECT_EQ(oska::gfx::standardShader(oska::BLOOM_MAPPED).program(), 0u);

    oska::gfx::destroyStandardShaders();
    EXPECT_EQ(oska::gfx::standardShader(oska::COLORED).program(), 0u);
}

// Every shader the program builds (the standard shaders, the HDR chain, the
// frame copies, the GUI's) lists every uniform it uses with its kind.
TEST_F(GraphicsCoreTest, EveryShaderOfTheProgramListsItsUniformsWithTheirKinds) {
    oska::test::LogCapture capture;
    std::vector<Shader> shaders;
    // Returns a reference into the vector, which stays valid only as long as the vector does not
    // reallocate.
    auto build = [&](const std::string& vertex, const std::string& fragment) -> const Shader& {
        shaders.emplace_back();
        EXPECT_TRUE(shaders.back().loadFromFiles(vertex.c_str(), fragment.c_str())) << fragment;
        return shaders.back();
    };
    // Must come before the first build call and must cover all of them: blurCopy below keeps a
    // pointer to an element while more shaders are appended. Beyond 64 shaders, growth would leave
    // that pointer dangling.
    shaders.reserve(64);
    for (const auto& row : oska::gfx::kStartupShaders) build(row.vertexPath, row.fragmentPath);
    build("assets/shaders/dbg_lines.vs", "assets/shaders/color.fs");
    build("assets/shaders/sprite/masked.vs", "assets/shaders/sprite/masked.fs");
    std::vector<std::string> hdr;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("assets/shaders/HDR")) {
        if (entry.path().extension() == ".fs") hdr.push_back(entry.path().string());
    }
    // Directory iteration has no fixed order; sorting makes the build order, and so the log, the
    // same on each run.
    std::sort(hdr.begin(), hdr.end());
    // Guards against a wrong working directory or a thinned-out folder, where the loop below would
    // pass without checking much.
    ASSERT_GE(hdr.size(), 9u);
    const Shader* blurCopy = nullptr;
    for (const std::string& fragment : hdr) {
        // Each HDR fragment shader has to link with the one shared vertex shader.
        const Shader& shader = build("assets/shaders/HDR/generic.vs", fragment);
        if (fragment.find("blur_copy.fs") != std::string::npos) blurCopy = &shader;
    }
    ASSERT_NE(blurCopy, nullptr);
    EXPECT_TRUE(hasUniform(*blurCopy, "uDirection", oska::UNIFORM_IVEC2));

    // These two programs come from source strings in the code and not from files, so the directory
    // walk cannot find them.
    Shader exact;
    exact.loadFromSources(oska::kFrameCopyVertexSource, oska::kFrameExactCopyFragmentSource);
    EXPECT_TRUE(hasUniform(exact, "uOrigin", oska::UNIFORM_IVEC2));
    Shader gui;
    gui.loadFromSources(oska::ImGuiBackend::kVertexSource, oska::ImGuiBackend::kFragmentSource2);
    EXPECT_TRUE(hasUniform(gui, "uTexture", oska::UNIFORM_SAMPLER2D_ARRAY));
    EXPECT_FALSE(capture.contains("Could not handle uniform"));
    EXPECT_FALSE(capture.contains("SHADER_COMPILATION"));
}

// Integer vectors and texture arrays are uniform values like the others: set
// by name, they reach the program.
TEST_F(GraphicsCoreTest, IntegerVectorAndTextureArrayValuesReachTheProgram) {
    // Each uniform feeds gl_Position or the output colour. One that did not would be removed by
    // the linker and could not be found afterwards.
    const char* vs = R"(#version 330 core
uniform ivec2 uCell;
uniform ivec3 uBox;
uniform ivec4 uRect;
void main() { gl_Position = vec4(float(uCell.x + uBox.y + uRect.w), 0.0, 0.0, 1.0); }
)";
    const char* fs = R"(#version 330 core
uniform sampler2DArray uLayers;
out vec4 outColor;
void main() { outColor = texture(uLayers, vec3(0.5, 0.5, 0.0)); }
)";
    Shader shader;
    shader.loadFromSources(vs, fs);
    ASSERT_TRUE(shader.isLinked());
    ASSERT_TRUE(hasUniform(shader, "uCell", oska::UNIFORM_IVEC2));
    ASSERT_TRUE(hasUniform(shader, "uBox", oska::UNIFORM_IVEC3));
    ASSERT_TRUE(hasUniform(shader, "uRect", oska::UNIFORM_IVEC4));
    ASSERT_TRUE(hasUniform(shader, "uLayers", oska::UNIFORM_SAMPLER2D_ARRAY));

    GLuint array = 0;
    glGenTextures(1, &array);
    glBindTexture(GL_TEXTURE_2D_ARRAY, array);
    // Null pixels only allocate storage. Nothing is drawn in this test, so the contents do not
    // matter, but the binding needs a real texture object.
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);

    // Uniform writes act on the program in use, so this has to come before the values are set.
    shader.use();
    shader.setUniform("uCell", oska::ShaderUniformValue(glm::ivec2(3, -4)));
    shader.setUniform("uBox", oska::ShaderUniformValue(glm::ivec3(5, 6, 7)));
    shader.setUniform("uRect", oska::ShaderUniformValue(glm::ivec4(8, 9, 10, 11)));
    shader.setUniform("uLayers", oska::ShaderUniformValue(oska::TextureArrayBinding{3, array}));

    // glGetUniformiv writes as many integers as the uniform has components and takes no size, so
    // the buffer has room for the largest kind used here, four. Only the first `count` are
    // returned for comparison.
    auto read = [&](const char* name, int count) {
        GLint values[4] = {0, 0, 0, 0};
        glGetUniformiv(shader.program(), shader.getUniformLocation(name), values);
        return std::vector<GLint>(values, values + count);
    };
    EXPECT_EQ(read("uCell", 2), (std::vector<GLint>{3, -4}));
    EXPECT_EQ(read("uBox", 3), (std::vector<GLint>{5, 6, 7}));
    EXPECT_EQ(read("uRect", 4), (std::vector<GLint>{8, 9, 10, 11}));
    // The value of a sampler uniform is its texture unit, here the 3 given in the
    // TextureArrayBinding. The lines after it check the other half, that the array itself was
    // bound to that unit.
    EXPECT_EQ(read("uLayers", 1), (std::vector<GLint>{3}));
    // Binding queries answer for the active unit only, so unit 3 is selected first. Unit 0 is made
    // active again afterwards for code that expects it.
    glActiveTexture(GL_TEXTURE3);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), array);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &array);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GraphicsCoreTest, UniformsAreListedByNameAndKind) {
    const char* vs = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
uniform mat4 uMatrix;
uniform float uUnused;
void main() { gl_Position = uMatrix * aPosition; }
)";
    // uTints is used at indices 0 and 2, so the array stays active, whereas uUnused in the vertex
    // shader is read nowhere and drops out at link time.
    const char* fs = R"(#version 330 core
uniform vec4 uTints[3];
uniform sampler2D uImage;
uniform bool uFlag;
uniform uint uIndex;
out vec4 outColor;
void main() {
    vec4 c = uTints[0] + uTints[2] + texture(uImage, vec2(0.5));
    if (uFlag) c *= float(uIndex);
    outColor = c;
}
)";
    Shader shader;
    shader.loadFromSources(vs, fs);
    ASSERT_TRUE(shader.isLinked());
    EXPECT_TRUE(hasUniform(shader, "uMatrix", oska::UNIFORM_MAT4));
    // GL reports an array uniform under the name of its first element. The registry matches names
    // exactly, so the bare "uTints" further down is not found.
    EXPECT_TRUE(hasUniform(shader, "uTints[0]", oska::UNIFORM_VEC4));
    EXPECT_TRUE(hasUniform(shader, "uImage", oska::UNIFORM_SAMPLER2D));
    EXPECT_TRUE(hasUniform(shader, "uFlag", oska::UNIFORM_BOOL));
    EXPECT_TRUE(hasUniform(shader, "uIndex", oska::UNIFORM_UINT));
    Shader::Uniform u;
    EXPECT_FALSE(shader.findUniform(u, "uUnused"));  // optimised away
    EXPECT_FALSE(shader.findUniform(u, "uTints"));
    EXPECT_FALSE(shader.findUniform(u, "uMatri"));  // same bytes, other length
    EXPECT_EQ(shader.getUniformLocation("uUnused"), -1);

    // A second load replaces the first program and lists each uniform once.
    const std::uint32_t first = shader.program();
    const std::size_t listed = shader.uniforms().size();
    shader.loadFromSources(vs, fs);
    EXPECT_NE(shader.program(), 0u);
    EXPECT_EQ(shader.uniforms().size(), listed);
    // GL may give the new program the name of the deleted one. Only when the names differ does
    // glIsProgram(first) tell whether the old program is gone.
    if (shader.program() != first) {
        EXPECT_FALSE(glIsProgram(first));
    }

    shader.destroy();
    EXPECT_EQ(shader.program(), 0u);
}

TEST_F(GraphicsCoreTest, BrokenShaderIsLoggedAndDrawsNothing) {
    oska::test::LogCapture capture;
    Shader shader;
    // The vertex source lacks the semicolon after vec4(0.0) and the fragment source is correct.
    // That gives one compile error for type [1], none for type [2], and one link error.
    shader.loadFromSources("#version 330 core\nvoid main() { gl_Position = vec4(0.0) }\n",
                           "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    EXPECT_FALSE(shader.isLinked());
    EXPECT_NE(shader.program(), 0u);  // the program exists, it does not work
    EXPECT_EQ(countLines(capture, "SHADER_COMPILATION of type: [1]"), 1);
    EXPECT_EQ(countLines(capture, "PROGRAM_LINKING of type: ["), 1);
    EXPECT_FALSE(capture.contains("SHADER_COMPILATION of type: [2]"));

    // A missing file through the standard registry: reported, the slot keeps no program.
    capture.clear();
    // Empties the slot first, so that program 0 at the end shows the failed registration left
    // nothing behind and does not depend on earlier tests.
    oska::gfx::standardShader(oska::SPRITE_MASK).destroy();
    EXPECT_FALSE(oska::gfx::registerStandardShader(oska::SPRITE_MASK, "assets/shaders/sprite/masked.vs",
                                                   "assets/shaders/does_not_exist.fs"));
    EXPECT_EQ(countLines(capture, "Failed To Open [assets/shaders/sprite/masked.vs] or [assets/shaders/does_not_exist.fs]"),
              1);
    EXPECT_EQ(oska::gfx::standardShader(oska::SPRITE_MASK).program(), 0u);
}

TEST_F(GraphicsCoreTest, FrameCopyShaderCoversTheTarget) {
    // A 2 × 2 texture: left half red, right half blue (rows bottom first in GL).
    const std::uint32_t texels[4] = {rgba(255, 0, 0, 255), rgba(0, 0, 255, 255), rgba(255, 0, 0, 255),
                                     rgba(0, 0, 255, 255)};
    oska::Texture2D frame(true);
    ASSERT_TRUE(frame.create(texels, 2, 2));
    // Acts on the texture that create has just left bound. Nearest filtering keeps red and blue
    // from blending at the middle, so exact colours can be expected right up to the edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    Shader copy;
    copy.loadFromSources(oska::kFrameCopyVertexSource, oska::kFrameCopyFragmentSource);
    ASSERT_TRUE(copy.isLinked());
    ASSERT_TRUE(hasUniform(copy, "uFrameTexture", oska::UNIFORM_SAMPLER2D));

    // The core profile refuses to draw without a vertex array bound, even an empty one. The copy
    // shader gets no attributes and has to place its six vertices itself.
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // With blending on, the result could depend on what the target held before.
    glDisable(GL_BLEND);
    copy.use();
    glActiveTexture(GL_TEXTURE0);
    frame.bind();
    glUniform1i(copy.getUniformLocation("uFrameTexture"), 0);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDeleteVertexArrays(1, &vao);

    // The samples lie near the corners and close to the middle on both sides, so a copy made of
    // only one of its two triangles would leave a sample at the clear colour. Both texel rows are
    // alike, so the rows are not told apart here.
    for (const auto& [x, y] : std::array<std::pair<int, int>, 4>{{{1, 1}, {1, 62}, {20, 40}, {31, 5}}}) {
        EXPECT_EQ(pixel(x, y), packed(255, 0, 0, 255)) << x << "," << y;
    }
    for (const auto& [x, y] : std::array<std::pair<int, int>, 3>{{{62, 1}, {62, 62}, {40, 20}}}) {
        EXPECT_EQ(pixel(x, y), packed(0, 0, 255, 255)) << x << "," << y;
    }
}

TEST_F(GraphicsCoreTest, AtlasUploadFramesTheImageWithItsEdges) {
    oska::gfx::setAtlasLimits(64, 2);
    oska::test::LogCapture capture;
    ASSERT_TRUE(oska::gfx::createAtlas());
    EXPECT_TRUE(capture.contains("width: 64, height: 64, depth: 2"));
    EXPECT_TRUE(capture.contains("GL_MAX_ARRAY_TEXTURE_LAYERS = "));
    ASSERT_NE(oska::gfx::textureArrayId(), 0u);
    // Each layer has its free list from the start, though only layer 0 has a page so far.
    ASSERT_EQ(oska::gfx::atlasState().freeLists.size(), 2u);

    // 4 × 4 image, every texel distinct: (row, column) encoded in red/green.
    std::uint32_t image[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) image[r * 4 + c] = rgba(static_cast<std::uint8_t>(10 + r), static_cast<std::uint8_t>(20 + c), 7, 255);
    }
    oska::Texture2D texture;
    ASSERT_TRUE(texture.create(image, 4, 4));
    ASSERT_EQ(texture.id, 0u);
    // 4 texels plus a border of 8 on each side make 20, placed in the corner of the empty layer.
    ASSERT_EQ(texture.atlasRect, (oska::gfx::AtlasRect{0, 0, 20, 20}));

    // The fill value differs from any colour written here, so a texel the readback did not reach
    // cannot pass for cleared space.
    std::vector<std::uint32_t> layers(64 * 64, 0xDEADBEEF);
    glBindTexture(GL_TEXTURE_2D_ARRAY, oska::gfx::textureArrayId());
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_UNSIGNED_BYTE, layers.data());
    auto at = [&](int x, int y, int layer = 0) { return layers[static_cast<std::size_t>(layer * 64 * 64 + y * 64 + x)]; };

    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            // The border repeats the nearest edge texel. For texel (2, 19), the column is
            // clamp(-6) = 0 and the row clamp(11) = 3, so image[12] is expected.
            const int r = std::clamp(y - 8, 0, 3);
            const int c = std::clamp(x - 8, 0, 3);
            ASSERT_EQ(at(x, y), image[r * 4 + c]) << "texel " << x << "," << y;
        }
    }
    // Free space is cleared to transparent, not garbage; layer 1 has no page
    // until an image lands on it.
    EXPECT_EQ(at(30, 30), 0u);
    EXPECT_EQ(oska::gfx::atlasPageTexture(1), 0u);

    // Null pixels with a pixel-unpack buffer bound: only the image is written.
    oska::Texture2D reserved;
    // Without pixels, create only reserves the rectangle; the texels stay as cleared, which the
    // checks on the border rely on.
    ASSERT_TRUE(reserved.create(nullptr, 4, 4));
    std::uint32_t frameTexels[16];
    std::fill(std::begin(frameTexels), std::end(frameTexels), rgba(1, 2, 3, 4));
    GLuint pbo = 0;
    glGenBuffers(1, &pbo);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, sizeof(frameTexels), frameTexels, GL_STREAM_DRAW);
    const auto& rr = reserved.atlasRect;
    // With an unpack buffer bound, GL reads the pointer as an offset into it, so nullptr means its
    // first byte. The 8 is the border, which this call leaves alone.
    oska::gfx::uploadToAtlas(rr.x0 + 8, rr.y0 + 8, reserved.id, 4, 4, nullptr);
    // Real pixels while a PBO is still bound go from client memory anyway.
    oska::Texture2D third;
    // If the buffer stayed bound during this upload, GL would take the address of image as an
    // offset into it.
    ASSERT_TRUE(third.create(image, 4, 4));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &pbo);

    glBindTexture(GL_TEXTURE_2D_ARRAY, oska::gfx::textureArrayId());
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_UNSIGNED_BYTE, layers.data());
    EXPECT_EQ(at(static_cast<int>(rr.x0) + 8, static_cast<int>(rr.y0) + 8, static_cast<int>(reserved.id)), rgba(1, 2, 3, 4));
    // The frame covers texels 8 to 11 of the rectangle, so 7 and 12 are the first ones outside it
    // and must still be transparent.
    EXPECT_EQ(at(static_cast<int>(rr.x0) + 7, static_cast<int>(rr.y0) + 8, static_cast<int>(reserved.id)), 0u);
    EXPECT_EQ(at(static_cast<int>(rr.x0) + 12, static_cast<int>(rr.y0) + 12, static_cast<int>(reserved.id)), 0u);
    const auto& tr = third.atlasRect;
    EXPECT_EQ(at(static_cast<int>(tr.x0) + 8, static_cast<int>(tr.y0) + 8, static_cast<int>(third.id)), image[0]);
    // Texel (2, 19) is in the bottom left of the border and repeats image[12], which shows that a
    // create with real pixels does write its border.
    EXPECT_EQ(at(static_cast<int>(tr.x0) + 2, static_cast<int>(tr.y0) + 19, static_cast<int>(third.id)), image[12]);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Destroying the atlas drops its lists; a new one starts fresh.
    oska::gfx::destroyAtlas();
    EXPECT_EQ(oska::gfx::textureArrayId(), 0u);
    EXPECT_TRUE(oska::gfx::atlasState().freeLists.empty());
    ASSERT_TRUE(oska::gfx::createAtlas());
    for (const auto& list : oska::gfx::atlasState().freeLists) {
        // Each layer is one free rectangle again: the places taken before were forgotten with the
        // old atlas, although their Texture2D objects still exist.
        EXPECT_EQ(list.rects, (std::vector<oska::gfx::AtlasRect>{{0, 0, 64, 64}}));
    }
}

// The texels of the page of a layer: size x its stored rows.
static std::vector<std::uint32_t> readPage(std::uint32_t layer) {
    GLint width = 0;
    GLint rows = 0;
    glBindTexture(GL_TEXTURE_2D_ARRAY, oska::gfx::atlasPageTexture(layer));
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_HEIGHT, &rows);
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows), 0xDEADBEEF);
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

TEST_F(GraphicsCoreTest, AtlasAddsAPagePerLayerLeavingThePagesBeforeUntouched) {
    oska::gfx::setAtlasLimits(64, 3);
    ASSERT_TRUE(oska::gfx::createAtlas());
    const auto& state = oska::gfx::atlasState();
    ASSERT_EQ(state.freeLists.size(), 3u);
    ASSERT_EQ(state.pages.size(), 3u);
    EXPECT_EQ(oska::gfx::atlasPagesInUse(), 1u);
    // One page of RGBA8 texels, 64 * 64 * 4 = 16384 bytes; the layers without a page add nothing.
    EXPECT_EQ(oska::gfx::atlasStoredBytes(), 64u * 64u * 4u);
    const GLuint first = oska::gfx::textureArrayId();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(oska::gfx::atlasPageTexture(1), 0u);

    std::uint32_t image[16];
    for (int i = 0; i < 16; ++i) image[i] = rgba(static_cast<std::uint8_t>(100 + i), 50, 7, 255);
    oska::Texture2D a;
    ASSERT_TRUE(a.create(image, 4, 4));
    ASSERT_EQ(a.id, 0u);
    // Copies, not references, so that the later comparison would notice a change to the texture's
    // own fields.
    const oska::gfx::AtlasRect placedA = a.atlasRect;
    const glm::vec4 uvA = a.uvRect;
    // Reserving the rest of layer 0 sends the next image to layer 1, and an
    // upload to a reserved place on layer 2 brings that layer in too.
    oska::Texture2D right;
    oska::Texture2D below;
    // With its border this takes 44 × 64 texels beside the 20 × 20 image, and the next one 20 × 44
    // below it. The three tile the 64 × 64 layer with nothing left over.
    ASSERT_TRUE(right.create(nullptr, 44 - 16, 64 - 16));
    ASSERT_TRUE(below.create(nullptr, 20 - 16, 44 - 16));
    EXPECT_EQ(right.id, 0u);
    EXPECT_EQ(below.id, 0u);
    EXPECT_EQ(oska::gfx::atlasPagesInUse(), 1u);
    oska::Texture2D b;
    ASSERT_TRUE(b.create(image, 4, 4));
    // Layer 0 is full, so the image opens layer 1 and starts in its corner; only now is a second
    // page made.
    ASSERT_EQ(b.id, 1u);
    EXPECT_EQ(oska::gfx::atlasPagesInUse(), 2u);
    EXPECT_EQ(b.atlasRect, (oska::gfx::AtlasRect{0, 0, 20, 20}));
    // The first image keeps its layer, rectangle, UVs and page: nothing was
    // copied into a new array.
    EXPECT_EQ(a.id, 0u);
    EXPECT_EQ(a.atlasRect, placedA);
    EXPECT_EQ(a.uvRect, uvA);
    EXPECT_EQ(oska::gfx::textureArrayId(), first);
    EXPECT_TRUE(glIsTexture(first));
    EXPECT_NE(oska::gfx::atlasPageTexture(1), 0u);
    EXPECT_NE(oska::gfx::atlasPageTexture(1), first);
    EXPECT_EQ(oska::gfx::atlasStoredBytes(), 2u * 64u * 64u * 4u);

    const std::vector<std::uint32_t> page0 = readPage(0);
    const std::vector<std::uint32_t> page1 = readPage(1);
    ASSERT_EQ(page0.size(), 64u * 64u);
    ASSERT_EQ(page1.size(), 64u * 64u);
    for (std::uint32_t y = 0; y < 20; ++y) {
        for (std::uint32_t x = 0; x < 20; ++x) {
            // Clamps before subtracting because these are unsigned: y - 8 for a y below 8 would
            // wrap round to a huge number and end up on the last row.
            const std::uint32_t r = std::clamp<std::uint32_t>(y, 8, 11) - 8;
            const std::uint32_t c = std::clamp<std::uint32_t>(x, 8, 11) - 8;
            ASSERT_EQ(page0[(placedA.y0 + y) * 64 + placedA.x0 + x], image[r * 4 + c]) << "layer 0 texel " << x << "," << y;
            ASSERT_EQ(page1[y * 64 + x], image[r * 4 + c]) << "layer 1 texel " << x << "," << y;
        }
    }
    EXPECT_EQ(page1[40 * 64 + 40], 0u);  // a new page starts transparent
    EXPECT_EQ(oska::gfx::atlasPageTexture(2), 0u);

    // A direct upload reserves no rectangle. It shows that writing to a layer is enough to have
    // its page made.
    oska::gfx::uploadToAtlas(8, 8, 2, 4, 4, image);
    EXPECT_EQ(oska::gfx::atlasPagesInUse(), 3u);
    const std::vector<std::uint32_t> page2 = readPage(2);
    EXPECT_EQ(readPage(0)[(placedA.y0 + 8) * 64 + placedA.x0 + 8], image[0]);
    // Texel (11, 11) is the last one of the image after the 8-texel border, so it equals
    // image[15].
    EXPECT_EQ(readPage(1)[11 * 64 + 11], image[15]);
    EXPECT_EQ(page2[8 * 64 + 8], image[0]);
    EXPECT_EQ(page2[30 * 64 + 30], 0u);
    EXPECT_EQ(oska::gfx::textureArrayId(), first);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Destroying the atlas deletes every page.
    const GLuint second = oska::gfx::atlasPageTexture(1);
    oska::gfx::destroyAtlas();
    EXPECT_FALSE(glIsTexture(first));
    EXPECT_FALSE(glIsTexture(second));
    EXPECT_EQ(oska::gfx::atlasStoredBytes(), 0u);
}

// Draws the whole of an atlas texture over the view through the textured
// shader, on a cleared target with blending off.
static void drawWholeTexture(const oska::Texture2D& texture, const glm::vec4& tint) {
    const glm::vec2 quadUV[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glm::vec2 atlasUV[4];
    // Turns corner coordinates from 0 to 1 into the place the image has in its layer, so the quad
    // shows the image without its border.
    texture.mapUVs(quadUV, atlasUV, 4);
    oska::StreamVertexArray quad(6);
    Vertex* v = quad.vertices();
    v[0] = corner(0, 0, tint, atlasUV[0], texture.id);
    v[1] = corner(16, 0, tint, atlasUV[1], texture.id);
    v[2] = corner(16, 9, tint, atlasUV[2], texture.id);
    // Two triangles, 0-1-2 and 0-2-5, share the diagonal; the repeated corners are copied since
    // the draw uses no indices.
    v[3] = v[0];
    v[4] = v[2];
    v[5] = corner(0, 9, tint, atlasUV[3], texture.id);
    // The draw reads the GL buffer, not the vertices in memory, so the upload has to come first.
    quad.upload(quad.range(0, 6));

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    Shader& shader = oska::gfx::standardShader(oska::TEXTURED);
    // Done on every draw because tests add pages between draws. use() comes before bindAtlasPages
    // so that uniforms set there reach this program.
    shader.matchAtlasPages();
    shader.use();
    oska::gfx::bindAtlasPages(shader);
    quad.draw(viewProjection(), glm::mat4(1.0f), shader, 0, 6);
}

TEST_F(GraphicsCoreTest, AtlasTextureDrawsThroughTheTexturedShader) {
    oska::gfx::setAtlasLimits(128, 2);
    ASSERT_TRUE(oska::gfx::createAtlas());
    ASSERT_TRUE(oska::gfx::registerStandardShader(oska::TEXTURED, "assets/shaders/textured_atlas.vs",
                                                  "assets/shaders/textured_atlas.fs"));

    // Fill layer 0 so the image goes to layer 1.
    oska::Texture2D filler;
    // 112 + 16 = 128 texels each way, the entire layer.
    ASSERT_TRUE(filler.create(nullptr, 128 - 16, 128 - 16));
    // 2 × 2 image: green top row, white bottom row.
    const std::uint32_t image[4] = {rgba(0, 255, 0, 255), rgba(0, 255, 0, 255), rgba(255, 255, 255, 255),
                                    rgba(255, 255, 255, 255)};
    oska::Texture2D texture;
    ASSERT_TRUE(texture.create(image, 2, 2));
    ASSERT_EQ(texture.id, 1u);

    // A quad over the whole view; texture coordinates mapped into the atlas.
    drawWholeTexture(texture, glm::vec4(1.0f, 0.5f, 1.0f, 1.0f));

    // Top of the view (texel row 0) is green tinted; bottom is white tinted.
    EXPECT_EQ(pixel(32, 60), packed(0, 128, 0, 255));
    // The tint multiplies the texel: white times (1, 0.5, 1) gives 255, 128, 255, and green above
    // gives 0, 128, 0. Rows are read bottom first, so y = 3 is the bottom of the view and y = 60
    // the top, where texel row 0 is drawn.
    EXPECT_EQ(pixel(32, 3), packed(255, 128, 255, 255));
    EXPECT_EQ(pixel(2, 62), packed(0, 128, 0, 255));  // the border keeps the edge colour
    oska::gfx::destroyStandardShaders();
}

TEST_F(GraphicsCoreTest, TheFirstPageStoresTheTopRowsOfItsLayerAndDrawsThemAtTheirAddresses) {
    // Layers of 2048 x 2048 texels; the page of layer 0 stores the top 640
    // rows (not a power of two: the shaders' v scale is not exact), layer 1
    // is whole.
    oska::gfx::setAtlasLimits(2048, 2, 640);
    ASSERT_TRUE(oska::gfx::createAtlas());
    ASSERT_TRUE(oska::gfx::registerStandardShader(oska::TEXTURED, "assets/shaders/textured_atlas.vs",
                                                  "assets/shaders/textured_atlas.fs"));
    const auto& state = oska::gfx::atlasState();
    // Asks GL for the height of the page's storage, which may be smaller than the 2048 rows the
    // layer addresses.
    auto storedRows = [](std::uint32_t layer) {
        GLint rows = 0;
        glBindTexture(GL_TEXTURE_2D_ARRAY, oska::gfx::atlasPageTexture(layer));
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_HEIGHT, &rows);
        return rows;
    };
    EXPECT_EQ(storedRows(0), 640);
    // The free space of layer 0 ends at the stored rows, so no image can be placed where there is
    // no storage.
    EXPECT_EQ(state.freeLists[0].rects, (std::vector<oska::gfx::AtlasRect>{{0, 0, 2048, 640}}));
    EXPECT_EQ(state.freeLists[1].rects, (std::vector<oska::gfx::AtlasRect>{{0, 0, 2048, 2048}}));

    // 2 x 2 images: a green top row over a white one, and red over blue.
    const std::uint32_t first[4] = {rgba(0, 255, 0, 255), rgba(0, 255, 0, 255), rgba(255, 255, 255, 255),
                                    rgba(255, 255, 255, 255)};
    const std::uint32_t second[4] = {rgba(255, 0, 0, 255), rgba(255, 0, 0, 255), rgba(0, 0, 255, 255),
                                     rgba(0, 0, 255, 255)};
    oska::Texture2D a;
    ASSERT_TRUE(a.create(first, 2, 2));
    EXPECT_EQ(a.id, 0u);
    // The image starts at row 8 after its border. Dividing by 2048 and not by 640 keeps UVs alike
    // on all layers; the shader has to make up for the shorter page.
    EXPECT_FLOAT_EQ(a.uvRect.y, 8.0f / 2048.0f);  // UVs address the whole 2048-texel layer
    // A reservation reaching row 620 still fits the first page; one taller
    // than it goes to layer 1, whose page stores every row.
    oska::Texture2D filler;
    // 2014 + 16 = 2030 texels fill the width right of the 18-texel column of the first image, and
    // 604 + 16 = 620 rows stay within 640.
    ASSERT_TRUE(filler.create(nullptr, 2030 - 16, 620 - 16));
    EXPECT_EQ(filler.id, 0u);
    EXPECT_EQ(filler.atlasRect.y1, 620u);
    oska::Texture2D tall;
    // 700 + 16 = 716 rows are more than the 640 stored on layer 0.
    ASSERT_TRUE(tall.create(nullptr, 10, 700));
    EXPECT_EQ(tall.id, 1u);
    EXPECT_EQ(storedRows(1), 2048);
    EXPECT_EQ(storedRows(0), 640);
    oska::Texture2D b;
    ASSERT_TRUE(b.create(second, 2, 2));
    // Opening layer 1 does not close layer 0: the small image still goes there, directly under the
    // first one, whose rectangle ends at row 18.
    EXPECT_EQ(b.id, 0u);
    EXPECT_EQ(b.atlasRect.y0, 18u);

    const glm::vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    // Wrong scaling for the short page would sample other rows and show the border, the other
    // colour or empty space.
    drawWholeTexture(a, white);
    EXPECT_EQ(pixel(32, 60), packed(0, 255, 0, 255));
    EXPECT_EQ(pixel(32, 3), packed(255, 255, 255, 255));
    drawWholeTexture(b, white);
    EXPECT_EQ(pixel(32, 60), packed(255, 0, 0, 255));
    EXPECT_EQ(pixel(32, 3), packed(0, 0, 255, 255));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    oska::gfx::destroyStandardShaders();
}

TEST_F(GraphicsCoreTest, ImagesPlacedBeforeTheAtlasAddsLayersKeepDrawingAfterIt) {
    // 1024-texel layers: one page at first, three layers to use.
    oska::gfx::setAtlasLimits(1024, 3);
    ASSERT_TRUE(oska::gfx::createAtlas());
    ASSERT_TRUE(oska::gfx::registerStandardShader(oska::TEXTURED, "assets/shaders/textured_atlas.vs",
                                                  "assets/shaders/textured_atlas.fs"));
    // 2 x 2 images (18 x 18 texels with their border) and reservations that
    // fill what is left beside them, in placement order: those that fill
    // layers 0 and 1 send the next image to a new layer, with a new page.
    struct Step {
        std::uint32_t width;  // 0: a 2 x 2 image
        std::uint32_t height;
        std::uint32_t layer;
        oska::gfx::AtlasRect rect;
    };
    // Each reservation grows by 16 for its border: 990 becomes 1006 = 1024 - 18, the width beside
    // the images; 972 becomes 988 = 1024 - 36, the rows below two images; 990 rows become 1006,
    // those below one. Steps 0 to 3 fill layer 0 and steps 4 to 6 layer 1.
    const Step steps[] = {
        {0, 0, 0, {0, 0, 18, 18}},          {990, 1008, 0, {18, 0, 1024, 1024}},
        {0, 0, 0, {0, 18, 18, 36}},         {2, 972, 0, {0, 36, 18, 1024}},
        {0, 0, 1, {0, 0, 18, 18}},          {990, 1008, 1, {18, 0, 1024, 1024}},
        {2, 990, 1, {0, 18, 18, 1024}},     {0, 0, 2, {0, 0, 18, 18}},
    };
    std::vector<oska::Texture2D> placed(std::size(steps));
    std::vector<std::array<std::uint32_t, 2>> colours(std::size(steps));
    std::vector<std::size_t> images;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        // Page count and first page are noted before each step, so each step is compared with the
        // state just before it.
        const std::uint32_t pages = oska::gfx::atlasPagesInUse();
        const GLuint firstPage = oska::gfx::textureArrayId();
        if (step.width == 0) {
            // Numbers the images from 1 to give each its own colours. With the four images in the
            // table, 40 * n reaches 160 and 50 * n reaches 200, both within a byte.
            const auto n = static_cast<std::uint8_t>(images.size() + 1);
            colours[i] = {rgba(static_cast<std::uint8_t>(40 * n), 255, 0, 255), rgba(0, static_cast<std::uint8_t>(50 * n), 255, 255)};
            const std::uint32_t image[4] = {colours[i][0], colours[i][0], colours[i][1], colours[i][1]};
            ASSERT_TRUE(placed[i].create(image, 2, 2)) << "step " << i;
            images.push_back(i);
        } else {
            ASSERT_TRUE(placed[i].create(nullptr, step.width, step.height)) << "step " << i;
        }
        ASSERT_EQ(placed[i].id, step.layer) << "step " << i;
        ASSERT_EQ(placed[i].atlasRect, step.rect) << "step " << i;
        // Steps 4 and 7 place the first image on layers 1 and 2, the two moments at which a page
        // is added.
        EXPECT_EQ(oska::gfx::atlasPagesInUse(), i == 4 || i == 7 ? pages + 1 : pages) << "step " << i;
        EXPECT_EQ(oska::gfx::textureArrayId(), firstPage) << "step " << i;
    }
    EXPECT_EQ(oska::gfx::atlasPagesInUse(), 3u);
    EXPECT_EQ(oska::gfx::atlasStoredBytes(), 3u * 1024u * 1024u * 4u);

    // Every image draws with its own colours from where it was placed,
    // whatever grew after it.
    const glm::vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    // Reverses the byte order, from the texel order of rgba() to the order pixel() returns.
    auto packedOf = [](std::uint32_t c) {
        return packed(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                      static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24));
    };
    // Drawing starts only after all steps are done, when the oldest image has seen two pages added
    // since it was placed.
    for (const std::size_t i : images) {
        drawWholeTexture(placed[i], white);
        EXPECT_EQ(pixel(32, 60), packedOf(colours[i][0])) << "image of step " << i;
        EXPECT_EQ(pixel(32, 3), packedOf(colours[i][1])) << "image of step " << i;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    oska::gfx::destroyStandardShaders();
}

// A context sharing objects with the test's, for the atlas's page thread,
// whose binds can be held back or made to fail. The first bind is the
// atlas's check that the context can be made current when it starts; the
// ones after it each make a page.
class PageContext {
public:
    ~PageContext() {
        // The gate is opened first, since a page thread still waiting in its bind could not end.
        // The atlas then goes while the callbacks and the members they use still exist, because
        // the callbacks hold `this`.
        release();
        oska::gfx::destroyAtlas();
        oska::gfx::setAtlasPageContext({}, {});
    }
    // False when no such context can be had.
    bool install() {
        // Kept as a member because the callbacks use it long after install has returned.
        m_shared = oska::test::headlessSharedContext();
        if (!m_shared.bind) return false;
        oska::gfx::setAtlasPageContext(
            [this] {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Counts the bind and announces it before any waiting, so waitForBinds can see a
                // bind that is being held.
                const int n = ++m_binds;
                m_changed.notify_all();
                // Checked ahead of the gate, so a bind meant to fail does so at once even while
                // binds are held.
                if (n >= m_failFrom) return false;
                // The very first bind passes a closed gate, since createAtlas may need its outcome
                // before it can return.
                m_changed.wait(lock, [&] { return m_open || n == 1; });
                // The lock is dropped before the GL call so that the test can go on calling hold,
                // release and waitForBinds during it.
                lock.unlock();
                return m_shared.bind();
            },
            [this] { m_shared.unbind(); });
        return true;
    }
    // Holds back binds that have not passed the gate yet; one that has is not affected.
    void hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        // Wakes a held bind so that it looks at m_open again.
        m_changed.notify_all();
    }
    // Counted from 1, with the startup check as bind 1: failFrom(1) rejects the context
    // altogether, failFrom(2) lets the check pass and fails the first page.
    void failFrom(int bind) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failFrom = bind;
    }
    // Waits until the page thread has begun this many binds.
    bool waitForBinds(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counts binds begun, not finished. The wait has a time limit and returns false when it
        // runs out, so a thread that never starts fails the test instead of hanging it.
        return m_changed.wait_for(lock, oska::test::kGenerousWait, [&] { return m_binds >= n; });
    }

private:
    oska::test::SharedGlContext m_shared;
    // Guards m_open, m_binds and m_failFrom, which the test's thread and the page thread share;
    // m_changed is signalled when a bind begins or the gate opens.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_binds = 0;
    // High enough that no bind fails unless failFrom lowers it.
    int m_failFrom = 1 << 30;
};

// Places a green 4 x 4 image at the top left corner of a 64 x 64 layer 0
// (under half of it), then fills the rest of the layer.
static void fillFirstLayer(oska::Texture2D& early, oska::Texture2D& right, oska::Texture2D& below) {
    // Its ASSERTs only leave this helper, so a caller that must stop as well has to check for
    // fatal failures.
    std::uint32_t green[16];
    std::fill(std::begin(green), std::end(green), rgba(0, 255, 0, 255));
    ASSERT_TRUE(early.create(green, 4, 4));
    ASSERT_EQ(early.id, 0u);
    // The image takes 20 × 20 = 400 of the layer's 4096 texels, too little for the next page to be
    // asked for.
    ASSERT_FALSE(oska::gfx::atlasPagesPending());
    // Adds 44 × 64 = 2816 texels, 3216 in all and well past half, which is when layer 1's page is
    // asked for. The next reservation takes the remaining 20 × 44 = 880.
    ASSERT_TRUE(right.create(nullptr, 44 - 16, 64 - 16));
    ASSERT_TRUE(below.create(nullptr, 20 - 16, 44 - 16));
    ASSERT_EQ(right.id, 0u);
    ASSERT_EQ(below.id, 0u);
}

// A 64 x 64 atlas of three layers whose page thread is held, with layer 0
// filled: layer 1's page has been asked for and is not made yet.
static void startWithFirstLayerFull(PageContext& context, oska::Texture2D& early, oska::Texture2D& right,
                                    oska::Texture2D& below) {
    oska::gfx::setAtlasLimits(64, 3);
    ASSERT_TRUE(oska::gfx::createAtlas());
    // Confirms that the startup check passed; without the thread there would be nothing to hold.
    ASSERT_TRUE(oska::gfx::atlasPagesOnOwnThread());
    // Closed before the layer fills up, so the request that follows cannot finish early.
    context.hold();
    fillFirstLayer(early, right, below);
}

TEST_F(GraphicsCoreTest, TheNextLayersPageIsMadeOnItsOwnThreadBeforeAnImageNeedsIt) {
    PageContext context;
    if (!context.install()) GTEST_SKIP() << "no second context sharing objects";
    // A layer under half full asks for nothing; past half, the next layer's
    // page is asked for before any image needs it.
    oska::Texture2D early, right, below;
    // The textures are handed in so that they outlive the helper; a and b below are placed around
    // them.
    ASSERT_NO_FATAL_FAILURE(startWithFirstLayerFull(context, early, right, below));
    ASSERT_TRUE(oska::gfx::registerStandardShader(oska::TEXTURED, "assets/shaders/textured_atlas.vs",
                                                  "assets/shaders/textured_atlas.fs"));
    EXPECT_TRUE(oska::gfx::atlasPagesPending());
    EXPECT_EQ(oska::gfx::atlasPageTexture(1), 0u);
    // While it is being made, an image that would go there is not ready to
    // be written (the loader keeps it); asking again asks for nothing more.
    EXPECT_FALSE(oska::gfx::atlasHasPageFor(2, 2));
    EXPECT_FALSE(oska::gfx::atlasHasPageFor(2, 2));
    EXPECT_EQ(oska::gfx::atlasPagesInUse(), 1u);
    EXPECT_EQ(oska::gfx::atlasStoredBytes(), 64u * 64u * 4u);

    context.release();
    // Polls the same question until the finished page can be used; from then on it no longer
    // counts as pending.
    ASSERT_TRUE(oska::test::waitUntil([] { return oska::gfx::atlasHasPageFor(2, 2); }));
    EXPECT_NE(oska::gfx::atlasPageTexture(1), 0u);
    EXPECT_FALSE(oska::gfx::atlasPagesPending());
    EXPECT_EQ(oska::gfx::atlasPagesInUse(), 2u);
    EXPECT_EQ(oska::gfx::atlasStoredBytes(), 2u * 64u * 64u * 4u);

    // Green over white, and red over blue, written at once on layer 1.
    const std::uint32_t first[4] = {rgba(0, 255, 0, 255), rgba(0, 255, 0, 255), rgba(255, 255, 255, 255),
                                    rgba(255, 255, 255, 255)};
    const std::uint32_t second[4] = {rgba(255, 0, 0, 255), rgba(255, 0, 0, 255), rgba(0, 0, 255, 255),
                                     rgba(0, 0, 255, 255)};
    oska::Texture2D a, b;
    ASSERT_TRUE(a.create(first, 2, 2));
    ASSERT_TRUE(b.create(second, 2, 2));
    ASSERT_EQ(a.id, 1u);
    ASSERT_EQ(b.id, 1u);
    // Layer 1 is far from half full: layer 2 was not asked for.
    EXPECT_FALSE(oska::gfx::atlasPagesPending());
    EXPECT_EQ(oska::gfx::atlasPageTexture(2), 0u);

    const glm::vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    drawWholeTexture(a, white);
    EXPECT_EQ(pixel(32, 60), packed(0, 255, 0, 255));
    EXPECT_EQ(pixel(32, 3), packed(255, 255, 255, 255));
    EXPECT_EQ(pixel(2, 62), packed(0, 255, 0, 255));  // the border keeps the edge colour
    drawWholeTexture(b, white);
    EXPECT_EQ(pixel(32, 60), packed(255, 0, 0, 255));
    EXPECT_EQ(pixel(32, 3), packed(0, 0, 255, 255));
    // Layer 0 must still draw after a page made in another context has joined it.
    drawWholeTexture(early, white);
    EXPECT_EQ(pixel(32, 60), packed(0, 255, 0, 255));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const GLuint made = oska::gfx::atlasPageTexture(1);
    // Deletes the page whichever context made it, and ends the thread as well.
    oska::gfx::destroyAtlas();
    EXPECT_FALSE(glIsTexture(made));
    EXPECT_FALSE(oska::gfx::atlasPagesOnOwnThread());
    oska::gfx::destroyStandardShaders();
}

TEST_F(GraphicsCoreTest, AnImageWrittenWhileItsPageIsMadeWaitsForThatPage) {
    PageContext context;
    if (!context.install()) GTEST_SKIP() << "no second context sharing objects";
    oska::Texture2D early, right, below;
    ASSERT_NO_FATAL_FAILURE(startWithFirstLayerFull(context, early, right, below));
    // Bind 1 was the startup check, so the second is the one for the page.
    ASSERT_TRUE(context.waitForBinds(2));  // the thread has begun on layer 1's page

    // Written directly (not through the loader), the image waits for the
    // page the thread is making, and is written to it with its border.
    const std::uint32_t image[4] = {rgba(40, 50, 60, 255), rgba(40, 50, 60, 255), rgba(70, 80, 90, 255),
                                    rgba(70, 80, 90, 255)};
    // create below may block this thread until the page is there, so the gate has to be opened
    // from another one. The result is the same if it opens before create is reached.
    std::thread opener([&context] { context.release(); });
    oska::Texture2D a;
    ASSERT_TRUE(a.create(image, 2, 2));
    opener.join();
    ASSERT_EQ(a.id, 1u);
    EXPECT_FALSE(oska::gfx::atlasPagesPending());
    const std::vector<std::uint32_t> page = readPage(1);
    ASSERT_EQ(page.size(), 64u * 64u);
    EXPECT_EQ(page[(a.atlasRect.y0 + 8) * 64 + a.atlasRect.x0 + 8], image[0]);
    // The 2 × 2 image has its first texel at offset 8 and its last, image[3], at offset 9. Offset
    // 2 lies in the border and repeats image[0].
    EXPECT_EQ(page[(a.atlasRect.y0 + 9) * 64 + a.atlasRect.x0 + 9], image[3]);
    EXPECT_EQ(page[(a.atlasRect.y0 + 2) * 64 + a.atlasRect.x0 + 2], image[0]);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GraphicsCoreTest, DestroyingTheAtlasWhileAPageIsMadeStopsItsThreadCleanly) {
    PageContext context;
    if (!context.install()) GTEST_SKIP() << "no second context sharing objects";
    const std::uint32_t image[4] = {rgba(9, 8, 7, 255), rgba(9, 8, 7, 255), rgba(1, 2, 3, 255), rgba(1, 2, 3, 255)};
    oska::gfx::setAtlasLimits(64, 3);
    // The second round shows that an atlas created after such a stop can be stopped the same way.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(oska::gfx::createAtlas());
        ASSERT_TRUE(oska::gfx::atlasPagesOnOwnThread());
        // Closed only after createAtlas: in the second round the startup check is bind 3, which
        // has no exemption from the gate and would be held.
        context.hold();
        oska::Texture2D right, below, early;
        fillFirstLayer(early, right, below);
        EXPECT_FALSE(oska::gfx::atlasHasPageFor(2, 2));
        // The thread has begun on layer 1's page (its bind is held) when
        // the atlas goes: the page is made, then deleted.
        ASSERT_TRUE(context.waitForBinds(2 + 2 * round));
        // destroyAtlas has to wait for the held thread, so the release must come from elsewhere.
        std::thread opener([&context] { context.release(); });
        oska::gfx::destroyAtlas();
        opener.join();
        EXPECT_FALSE(oska::gfx::atlasPagesOnOwnThread());
        EXPECT_FALSE(oska::gfx::atlasPagesPending());
        EXPECT_EQ(oska::gfx::atlasStoredBytes(), 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // A new atlas starts its own thread and makes its pages as before.
    ASSERT_TRUE(oska::gfx::createAtlas());
    oska::Texture2D right, below, early, later;
    fillFirstLayer(early, right, below);
    // The gate is open now; if the page is still being made, create waits for it.
    ASSERT_TRUE(later.create(image, 2, 2));
    const std::vector<std::uint32_t> page = readPage(1);
    ASSERT_EQ(page.size(), 64u * 64u);
    EXPECT_EQ(page[(later.atlasRect.y0 + 8) * 64 + later.atlasRect.x0 + 8], image[0]);
    EXPECT_EQ(page[(later.atlasRect.y0 + 9) * 64 + later.atlasRect.x0 + 9], image[3]);
}

TEST_F(GraphicsCoreTest, TheLoaderKeepsADecodedImageUntilItsAtlasPageIsThereAndDecodesNothingMeanwhile) {
    PageContext context;
    if (!context.install()) GTEST_SKIP() << "no second context sharing objects";
    oska::Texture2D early, right, below;
    ASSERT_NO_FATAL_FAILURE(startWithFirstLayerFull(context, early, right, below));

    oska::test::TempWorkingDirectory dir;
    oska::Engine engine(0, nullptr);
    // A separate asset manager that borrows only the allocator of the engine. The engine is never
    // initialized, so no job system decodes in the background.
    oska::Assets assets(&engine.generalAllocator());
    // A binary PPM of 2 × 2 pixels: the header, then 4 pixels of 3 bytes, all 0x7f. The format has
    // no alpha, so 255 is expected for it below.
    const std::string grey = "P6\n2 2\n255\n" + std::string(12, '\x7f');
    oska::test::writeTextFile("a.ppm", grey);
    oska::test::writeTextFile("b.ppm", grey);
    assets.addAsset(oska::AssetType::TEXTURE, "a", "a.ppm");
    assets.addAsset(oska::AssetType::TEXTURE, "b", "b.ppm");
    {
        // Without a job system an image is decoded when its turn comes.
        oska::AssetHandle<oska::Texture2D> a = assets.getTexture("a");
        assets.processTextures(8);
        // The width is still 0 because the texture is not created until its atlas page is there.
        EXPECT_EQ(a->width, 0u);  // decoded, kept for layer 1's page
        EXPECT_EQ(assets.getPendingTextureCount(), 1u);
        oska::AssetHandle<oska::Texture2D> b = assets.getTexture("b");
        assets.processTextures(8);
        // While the first image is kept waiting, the second one's turn does not come, so only one
        // decoded image is held at a time.
        EXPECT_EQ(b->width, 0u);  // not decoded yet
        EXPECT_GE(assets.getPendingTextureCount(), 1u);

        context.release();
        // The second callback keeps processing textures on this thread, which is where the kept
        // image is written once the page has arrived.
        ASSERT_TRUE(oska::test::waitUntil([&] { return assets.getPendingTextureCount() == 0; },
                                          [&] { assets.processTextures(8); }));
        // Read once, after both images are written, so one copy serves for both checks.
        const std::vector<std::uint32_t> page = readPage(1);
        for (const oska::Texture2D* t : {a.get(), b.get()}) {
            EXPECT_EQ(t->width, 2u);
            EXPECT_EQ(t->id, 1u);
            EXPECT_EQ(page[(t->atlasRect.y0 + 8) * 64 + t->atlasRect.x0 + 8], rgba(0x7f, 0x7f, 0x7f, 255));
        }
    }
    // Runs after the handles have gone out of scope, when nothing refers to the textures any more.
    assets.purge();
}

TEST_F(GraphicsCoreTest, WithoutAUsableSecondContextPagesAreMadeOnTheMainThread) {
    // How the page thread fails: its context cannot be made current at all,
    // only for the page it was asked for, or the context is taken away while
    // a page is asked for.
    enum class Failure { AtStart, ForThePage, ContextTakenAway };
    for (const Failure failure : {Failure::AtStart, Failure::ForThePage, Failure::ContextTakenAway}) {
        SCOPED_TRACE(static_cast<int>(failure));
        // A new context for each case, so that its bind count starts again and failFrom means the
        // same in each.
        PageContext context;
        if (!context.install()) GTEST_SKIP() << "no second context sharing objects";
        if (failure == Failure::AtStart) context.failFrom(1);
        if (failure == Failure::ForThePage) context.failFrom(2);
        oska::gfx::setAtlasLimits(64, 3);
        ASSERT_TRUE(oska::gfx::createAtlas());
        // With failFrom(2) the startup check still passes, so the thread exists and fails only
        // later. Only AtStart leaves the atlas without one.
        EXPECT_EQ(oska::gfx::atlasPagesOnOwnThread(), failure != Failure::AtStart);

        const std::uint32_t image[4] = {rgba(40, 50, 60, 255), rgba(40, 50, 60, 255), rgba(70, 80, 90, 255),
                                        rgba(70, 80, 90, 255)};
        oska::Texture2D right, below, early, a;
        fillFirstLayer(early, right, below);
        if (failure == Failure::AtStart) {
            // Nothing is asked ahead, and nothing waits.
            EXPECT_FALSE(oska::gfx::atlasPagesPending());
            // The answer is yes although layer 1 has no page yet: without a thread the page is
            // made on the spot when the image is written.
            EXPECT_TRUE(oska::gfx::atlasHasPageFor(2, 2));
        } else if (failure == Failure::ContextTakenAway) {
            // The page may have been asked for, be under way or be finished at this point; each
            // must end with a usable atlas and no thread.
            oska::gfx::setAtlasPageContext({}, {});
            EXPECT_FALSE(oska::gfx::atlasPagesOnOwnThread());
        }
        // All three cases meet here: create has to succeed with one page for layer 1, whoever made
        // it.
        ASSERT_TRUE(a.create(image, 2, 2));
        ASSERT_EQ(a.id, 1u);
        ASSERT_NE(oska::gfx::atlasPageTexture(1), 0u);
        EXPECT_FALSE(oska::gfx::atlasPagesPending());
        EXPECT_EQ(oska::gfx::atlasPagesInUse(), 2u);
        const std::vector<std::uint32_t> page = readPage(1);
        ASSERT_EQ(page.size(), 64u * 64u);
        EXPECT_EQ(page[(a.atlasRect.y0 + 8) * 64 + a.atlasRect.x0 + 8], image[0]);
        EXPECT_EQ(page[(a.atlasRect.y0 + 9) * 64 + a.atlasRect.x0 + 9], image[3]);
        EXPECT_EQ(page[(a.atlasRect.y0 + 2) * 64 + a.atlasRect.x0 + 2], image[0]);
        // Texel (50, 50) is far outside the 18 × 18 rectangle, so it shows that a page made this
        // way is cleared too.
        EXPECT_EQ(page[50 * 64 + 50], 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Done before the next round, whose new limits and context apply to an atlas created
        // afresh.
        oska::gfx::destroyAtlas();
        oska::gfx::setAtlasPageContext({}, {});
    }
}

TEST_F(GraphicsCoreTest, StandaloneTexturesOwnTheirNameWrappersDoNot) {
    const std::uint32_t texel = rgba(9, 8, 7, 255);
    oska::Texture2D texture(true);
    ASSERT_TRUE(texture.create(&texel, 1, 1));
    const std::uint32_t name = texture.id;
    // For a standalone texture the id is a GL name, so 0 would mean none was made; for an atlas
    // texture it is the layer.
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(glIsTexture(name));
    GLint wrap = 0;
    // Reads from the texture that create left bound.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);

    texture.release();
    EXPECT_FALSE(glIsTexture(name));

    // The name may be handed out again; a second release must not delete it.
    GLuint reused = 0;
    glGenTextures(1, &reused);
    // A name counts as a texture for glIsTexture only after it has been bound once.
    glBindTexture(GL_TEXTURE_2D, reused);
    // The first release must have forgotten the name; otherwise this would delete the new texture
    // whenever GL reuses it.
    texture.release();
    EXPECT_TRUE(glIsTexture(reused));

    {
        // Built from an existing name, the object only refers to it. Neither release nor the
        // destructor at the end of the scope may delete it.
        oska::Texture2D wrapper(reused, 1, 1);
        wrapper.release();
    }
    EXPECT_TRUE(glIsTexture(reused));
    glDeleteTextures(1, &reused);
}

TEST_F(GraphicsCoreTest, StreamVertexArrayDrawsAColouredTriangle) {
    ASSERT_TRUE(oska::gfx::registerStandardShader(oska::COLORED, "assets/shaders/color.vs", "assets/shaders/color.fs"));
    oska::StreamVertexArray array(100);
    // The capacity is rounded up to a power of two, 100 to 128, while the count stays as asked.
    EXPECT_EQ(array.capacity(), 128u);
    EXPECT_EQ(array.count(), 100u);
    EXPECT_EQ(array.vertices()[99].color, glm::vec4(1.0f));

    // Left half of the view: a red triangle (0,0)-(8,0)-(0,9).
    Vertex* v = array.vertices();
    v[0] = corner(0, 0, {1, 0, 0, 1});
    v[1] = corner(8, 0, {1, 0, 0, 1});
    v[2] = corner(0, 9, {1, 0, 0, 1});
    // One more than 128 forces growth to 256. The storage may move, so v must not be used after
    // this and is fetched again below.
    array.resize(129);
    EXPECT_EQ(array.capacity(), 256u);
    EXPECT_EQ(array.count(), 129u);
    EXPECT_EQ(array.vertices()[1].position, glm::vec4(8, 0, 0, 1));  // kept across the growth

    // The array alternates between two GL buffers, and upload switches to the one it fills.
    const std::uint8_t start = array.current();
    array.upload(array.range(0, 3));
    EXPECT_NE(array.current(), start);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    // Draws from the buffer of the latest upload, so it has to follow upload.
    array.draw(viewProjection(), glm::mat4(1.0f), oska::gfx::standardShader(oska::COLORED), 0, 3);
    EXPECT_EQ(pixel(4, 58), packed(255, 0, 0, 255));   // near the top-left corner
    EXPECT_EQ(pixel(60, 4), packed(0, 0, 0, 255));     // bottom right stays clear
    EXPECT_EQ(pixel(40, 58), packed(0, 0, 0, 255));    // right of the triangle

    // The second upload goes to the other buffer; the range is clamped.
    v = array.vertices();
    v[0].color = v[1].color = v[2].color = glm::vec4(0, 1, 0, 1);
    // Asks for 1000 vertices where 129 exist; the range is cut to the count instead of reading
    // past the end.
    array.upload(array.vertices(), 0, 1000);
    // Two uploads lead back to the first buffer. The green triangle below shows that its old red
    // contents were replaced.
    EXPECT_EQ(array.current(), start);
    array.draw(viewProjection(), glm::mat4(1.0f), oska::gfx::standardShader(oska::COLORED), 0, 3);
    EXPECT_EQ(pixel(4, 58), packed(0, 255, 0, 255));
    const auto r = array.range(120, 50);
    EXPECT_EQ(r.first, 120u);
    // 129 - 120 = 9 vertices remain from 120 on. A start beyond the end gives an empty range.
    EXPECT_EQ(r.count, 9u);
    EXPECT_EQ(array.range(500, 5).count, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    oska::gfx::destroyStandardShaders();
}

TEST_F(GraphicsCoreTest, CustomVertexBufferFeedsExtraAttributes) {
    // Collects the asserts raised below, so that the test can go on after them and compare their
    // text.
    oska::test::AssertCapture asserts;
    // 20 is the size of one vertex in bytes, matching the Extra struct further down.
    oska::VertexBuffer buffer(20);
    EXPECT_EQ(buffer.map(0, 4), nullptr);  // no buffer yet
    ASSERT_TRUE(buffer.create(32));
    EXPECT_EQ(buffer.vertexCount(), 32u);

    buffer.addAttribute(5, 1, oska::VertexBuffer::UNSIGNED_INT, 0);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "Binding points 0-5 are reserved for the core engine.");
    // The line number the assert reports is part of the expectation, so moving that check within
    // its source file means changing this value.
    EXPECT_EQ(asserts.entries()[0].line, 41);
    EXPECT_EQ(buffer.attributes().size(), 1u);  // appended anyway
    buffer.addAttribute(6, 4, oska::VertexBuffer::FLOAT, 0);
    buffer.addAttribute(7, 1, oska::VertexBuffer::UNSIGNED_INT, 16);
    // The same integer at the same offset as binding 7, but normalised, which makes it a float
    // attribute. The two are compared after bindAttributes.
    buffer.addAttribute(8, 1, oska::VertexBuffer::UNSIGNED_INT, 16, true);
    // 12 is not one of the attribute types. It raises the second assert, and unlike the reserved
    // binding 5 it is not added, leaving bindings 5 to 8.
    buffer.addAttribute(9, 1, static_cast<oska::VertexBuffer::AttribType>(12), 0);
    EXPECT_EQ(asserts.entries().size(), 2u);
    EXPECT_EQ(buffer.attributes().size(), 4u);  // the unknown type is refused

    EXPECT_NE(buffer.map(10, 50), nullptr);
    // Cut to the 32 vertices there are: 32 - 10 = 22.
    EXPECT_EQ(buffer.mappedCount(), 22u);
    buffer.unmap();
    EXPECT_NE(buffer.map(-3, 5), nullptr);
    // A negative start is moved to 0 and the count of 5 is kept, not shortened by 3.
    EXPECT_EQ(buffer.mappedCount(), 5u);
    buffer.unmap();
    // reserve never shrinks: 16 leaves the 32 vertices alone, 64 enlarges the buffer.
    buffer.reserve(16);
    EXPECT_EQ(buffer.vertexCount(), 32u);
    buffer.reserve(64);
    EXPECT_EQ(buffer.vertexCount(), 64u);

    // Draw a triangle whose colour comes from binding 6 of the custom buffer.
    const char* vs = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 6) in vec4 aExtraColor;
layout(location = 7) in uint aFlag;
uniform mat4 uCameraProjection;
uniform mat4 uCameraView;
out vec4 vColor;
void main() {
    vColor = aFlag == 3u ? aExtraColor : vec4(1.0, 0.0, 1.0, 1.0);
    gl_Position = uCameraProjection * uCameraView * aPosition;
}
)";
    // Passes on the colour chosen in the vertex shader: the extra colour when the flag arrives as
    // exactly 3, otherwise magenta. An integer attribute fed as float would therefore show in the
    // picture.
    const char* fs = R"(#version 330 core
in vec4 vColor;
out vec4 outColor;
void main() { outColor = vColor; }
)";
    Shader shader;
    shader.loadFromSources(vs, fs);
    ASSERT_TRUE(shader.isLinked());

    struct Extra {
        float colour[4];
        std::uint32_t flag;
    };
    // Four floats and one integer: the flag lies at byte 16, the offset given to bindings 7 and 8.
    static_assert(sizeof(Extra) == 20);
    auto* extra = static_cast<Extra*>(buffer.map(0, 3));
    ASSERT_NE(extra, nullptr);
    for (int i = 0; i < 3; ++i) extra[i] = Extra{{0.0f, 0.0f, 1.0f, 1.0f}, 3u};
    // The mapping has to end before the draw, as GL does not allow drawing from a buffer that is
    // mapped.
    buffer.unmap();

    oska::StreamVertexArray triangle(3);
    // The vertices are white, so the blue expected below can only come from the custom buffer.
    triangle.vertices()[0] = corner(8, 0, {1, 1, 1, 1});
    triangle.vertices()[1] = corner(16, 0, {1, 1, 1, 1});
    triangle.vertices()[2] = corner(16, 9, {1, 1, 1, 1});
    triangle.upload(triangle.range(0, 3));

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    shader.use();
    glUniformMatrix4fv(shader.getUniformLocation("uCameraProjection"), 1, GL_FALSE, glm::value_ptr(viewProjection()));
    glUniformMatrix4fv(shader.getUniformLocation("uCameraView"), 1, GL_FALSE, glm::value_ptr(glm::mat4(1.0f)));
    // Attribute pointers are stored in the vertex array that is bound, so the one of the current
    // stream buffer comes first and bindAttributes then adds the custom ones to it.
    glBindVertexArray(triangle.vertexArray(triangle.current()));
    buffer.bindAttributes();
    GLint integer = 0;
    glGetVertexAttribiv(7, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integer);
    EXPECT_EQ(integer, 1);
    glGetVertexAttribiv(8, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integer);
    EXPECT_EQ(integer, 0);  // normalised: pointed as float
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Must run while the same vertex array is bound; otherwise bindings 6 to 8 would stay enabled
    // in the triangle's array.
    buffer.unbindAttributes();
    GLint enabled = 1;
    glGetVertexAttribiv(6, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    glBindVertexArray(0);

    // Upper right, inside the triangle (8,0)-(16,0)-(16,9). The sample at the lower left is
    // outside it and keeps the clear colour.
    EXPECT_EQ(pixel(60, 58), packed(0, 0, 255, 255));
    EXPECT_EQ(pixel(4, 4), packed(0, 0, 0, 255));

    buffer.destroy();
    EXPECT_EQ(buffer.getBuffer(), 0u);
    EXPECT_EQ(buffer.vertexCount(), 0u);
    // After destroy the object stays usable but empty; only create gives it a buffer again.
    buffer.resize(10);  // no buffer: nothing happens
    EXPECT_EQ(buffer.vertexCount(), 0u);
}
