// The GUI back end drawing through the engine's materials into a real GL
// context. No window here, so the library's IO is driven directly.

#include <epoxy/gl.h>
#include <imgui.h>

#include <cstdlib>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/input/oska_event.h"
#include "engine/memory/oska_allocator.h"
#include "support/oska_gl_context.h"
#include "support/oska_test_support.h"

namespace gfx = oska::gfx;
using oska::ImGuiBackend;
using oska::test::GlTest;

namespace {

// A pixel is packed with red in the top byte, then green, then blue; the lowest byte is not looked
// at here, so near() compares colour alone. Opaque red, for example, is 0xFF0000FF.
int red(std::uint32_t p) { return static_cast<int>(p >> 24); }
int green(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int blue(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
// Each channel may be off by 2 steps, which leaves room for rounding in blending and in the
// conversion from float to 8 bits.
bool near(std::uint32_t p, int r, int g, int b) {
    return std::abs(red(p) - r) <= 2 && std::abs(green(p) - g) <= 2 && std::abs(blue(p) - b) <= 2;
}

// The GL state the back end promises to leave as it found it.
struct GlState {
    GLint program, texture, activeTexture, arrayBuffer, vertexArray;
    GLint blendSrc, blendDst, blendEquation;
    GLint viewport[4], scissor[4];
    GLboolean blend, cull, depth, scissorTest;

    // Zeroed first, so a query that writes nothing leaves a defined value to compare.
    static GlState read() {
        GlState s{};
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        // This reports the binding of the active unit only. A back end that left another unit
        // active would therefore fail on activeTexture and, where the two units hold different
        // textures, on texture as well.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
        // Only the RGB half of the blend state is read; glBlendFunc and glBlendEquation in
        // setForeignState set RGB and alpha together.
        glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrc);
        glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDst);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquation);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_SCISSOR_BOX, s.scissor);
        s.blend = glIsEnabled(GL_BLEND);
        s.cull = glIsEnabled(GL_CULL_FACE);
        s.depth = glIsEnabled(GL_DEPTH_TEST);
        s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
        return s;
    }
    // EXPECT rather than ASSERT, so one run lists every piece of state that was not put back.
    void expectEqual(const GlState& o) const {
        EXPECT_EQ(program, o.program);
        EXPECT_EQ(texture, o.texture);
        EXPECT_EQ(activeTexture, o.activeTexture);
        EXPECT_EQ(arrayBuffer, o.arrayBuffer);
        EXPECT_EQ(vertexArray, o.vertexArray);
        EXPECT_EQ(blendSrc, o.blendSrc);
        EXPECT_EQ(blendDst, o.blendDst);
        EXPECT_EQ(blendEquation, o.blendEquation);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(viewport[i], o.viewport[i]);
            EXPECT_EQ(scissor[i], o.scissor[i]);
        }
        EXPECT_EQ(blend, o.blend);
        EXPECT_EQ(cull, o.cull);
        EXPECT_EQ(depth, o.depth);
        EXPECT_EQ(scissorTest, o.scissorTest);
    }
};

// Each test draws into a fresh target of 64 by 64 pixels. GUI coordinates run down from the top
// left while pixel() counts rows from the bottom, so a GUI height y is read at about row 64 - y.
class GuiBackendGlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Kept this small so that the three 40-texel textures of the material test cannot share a
        // layer: two side by side would need 80 texels.
        gfx::setAtlasLimits(64, 3);
        ASSERT_TRUE(gfx::createAtlas());
        ImGuiBackend::init(&m_allocator, m_assets);
        // Without a window nothing else announces the size; the back end learns the framebuffer's
        // extent from this event, and a zero in it stops all drawing.
        oska::Event size(oska::EVENT_WINDOW_SIZE);
        size.size = oska::SizeEvent{m_width, m_height};
        ImGuiBackend::onEvent(size);
    }
    // Runs after every test, including those that never called setForeignState: the vertex array
    // and buffer names are then still 0, which GL ignores on deletion. The back end goes before
    // the atlas its textures may lie in.
    void TearDown() override {
        ImGuiBackend::shutdown();
        gfx::destroyAtlas();
        // The limits outlive this fixture, so the small ones from SetUp must not reach later
        // tests.
        gfx::setAtlasLimits(0, 0);
        m_other.destroy();
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteBuffers(1, &m_buffer);
        glUseProgram(0);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        GlTest::TearDown();
    }

    // Some state of another renderer, different from what the GUI sets.
    void setForeignState() {
        // Any linked program will do, as long as it is not one of the GUI's own. A failed link
        // ends only this helper, not the test that called it.
        m_other.loadFromSources(oska::kFrameCopyVertexSource, oska::kFrameCopyFragmentSource);
        ASSERT_TRUE(m_other.isLinked());
        m_other.use();
        glGenVertexArrays(1, &m_vertexArray);
        glBindVertexArray(m_vertexArray);
        glGenBuffers(1, &m_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        // Unit 3 stays active with a texture bound while unit 0 is empty. A back end that works on
        // unit 0 and forgets to switch back is then caught by the next GlState::read().
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, m_colour);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE3);
        glEnable(GL_BLEND);
        // With this equation and these factors the result is 0 * target - 1 * source, which clamps
        // to black. A GUI drawn without setting its own blending would thus vanish instead of
        // looking nearly right.
        glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        glBlendFunc(GL_ONE, GL_ZERO);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        // An odd box and a viewport smaller than the target: a back end relying on either would
        // draw into 3 by 4 pixels or squeeze its picture into 50 by 40.
        glScissor(1, 2, 3, 4);
        glViewport(0, 0, 50, 40);
    }
    // Call this only after the state has been compared, since it overwrites much of what GlState
    // reads. The program, vertex array and buffer stay bound until TearDown.
    void restoreDefaults() {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glActiveTexture(GL_TEXTURE0);
        glViewport(0, 0, m_width, m_height);
    }
    // Alpha is cleared to 1, so an untouched pixel reads back as 0, 0, 0, 255. glClear obeys the
    // scissor test, which has to be off for the whole target to be cleared.
    void clearTarget() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Declared before m_assets, which keeps its address: members are destroyed in reverse order,
    // so the allocator outlives the assets.
    oska::MallocAllocator m_allocator;
    oska::Assets m_assets{&m_allocator};
    oska::Shader m_other;
    GLuint m_vertexArray = 0;
    GLuint m_buffer = 0;
};

}  // namespace

TEST_F(GuiBackendGlTest, ShadersMaterialsAndFontTextureAreMade) {
    ASSERT_TRUE(ImGuiBackend::hasRenderer());
    // Indices count from 0 while the shader entries are named from 1: material(0) and material(1)
    // go with shader1 and shader2.
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(ImGuiBackend::material(i), nullptr);
        ASSERT_NE(ImGuiBackend::material(i)->getShader(), nullptr);
        EXPECT_TRUE(ImGuiBackend::material(i)->getShader()->isLinked()) << i;
    }
    EXPECT_NE(m_assets.findEntry("ImGuiBackend::shader1"), nullptr);
    EXPECT_NE(m_assets.findEntry("ImGuiBackend::shader2"), nullptr);
    // The location is -1 if the linker finds the uniform unused, so this also shows that the
    // second shader really reads it.
    EXPECT_GE(ImGuiBackend::material(1)->getShader()->getUniformLocation("uTextureIndex"), 0);
    oska::Texture2D* font = ImGuiBackend::fontTexture();
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->id, 0u);
    EXPECT_GT(font->width, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GuiBackendGlTest, AWindowIsDrawnAndTheStateIsRestored) {
    clearTarget();
    setForeignState();
    // Taken after the foreign state is set and before the first GUI call, so that everything the
    // frame changes counts.
    const GlState before = GlState::read();

    ImGuiBackend::newFrame();
    ImGui::SetNextWindowPos(ImVec2(4, 4));
    ImGui::SetNextWindowSize(ImVec2(40, 40));
    // The return value is not needed: the library wants End() after Begin() even when the window
    // is collapsed or clipped.
    ImGui::Begin("Window");
    ImGui::End();
    ImGuiBackend::render();

    // Compared before any other GL call of the test, as restoreDefaults() would hide what the back
    // end left behind.
    GlState::read().expectEqual(before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    restoreDefaults();
    // The window's body colour (44, 62, 80) under the title bar; outside it
    // the target stays black.
    EXPECT_TRUE(near(pixel(24, 64 - 38), 44, 62, 80)) << std::hex << pixel(24, 64 - 38);
    // The window spans 4 to 44 on both axes. The first point lies to the right of it, the second
    // one row below the target's top edge and left of the window.
    EXPECT_TRUE(near(pixel(60, 4), 0, 0, 0));
    EXPECT_TRUE(near(pixel(2, 62), 0, 0, 0));
}

TEST_F(GuiBackendGlTest, AnEmptyFramebufferDrawsNothing) {
    clearTarget();
    oska::Event size(oska::EVENT_WINDOW_SIZE);
    size.size = oska::SizeEvent{0, 64};  // minimised
    ImGuiBackend::onEvent(size);
    setForeignState();
    const GlState before = GlState::read();

    ImGuiBackend::newFrame();
    // Covers the whole target, so if anything were drawn, the centre pixel read at the end would
    // be white.
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(64, 64), IM_COL32(255, 255, 255, 255));
    ImGuiBackend::render();
    GlState::read().expectEqual(before);

    // The second way to an empty framebuffer: the display size is fine but the scale makes it 64
    // by 0. The struct is copied so the library's own stays unchanged; the draw lists it points to
    // are shared and live until the next frame.
    ImDrawData scaled = *ImGui::GetDrawData();
    scaled.DisplaySize = ImVec2(64, 64);
    scaled.FramebufferScale = ImVec2(1, 0);
    ImGuiBackend::renderDrawData(&scaled);
    ImGuiBackend::renderDrawData(nullptr);
    GlState::read().expectEqual(before);

    restoreDefaults();
    // This lets through black and the alpha of 255 but would let through white too, so the centre
    // pixel below settles that nothing was drawn.
    for (std::uint8_t v : readPixels()) EXPECT_TRUE(v == 0 || v == 255);
    EXPECT_TRUE(near(pixel(32, 32), 0, 0, 0));
}

TEST_F(GuiBackendGlTest, MaterialsSwitchWithTheTextureKind) {
    // Three textures in three layers of the array and one of their own.
    auto solid = [](std::uint32_t rgba, int n) { return std::vector<std::uint32_t>(static_cast<std::size_t>(n * n), rgba); };
    // The flag decides the kind: false places the texture in the shared atlas, true gives it a GL
    // texture of its own.
    oska::AssetHandle<oska::Texture2D> atlas[3] = {m_assets.createTexture("atlas red", false),
                                                   m_assets.createTexture("atlas green", false),
                                                   m_assets.createTexture("atlas blue", false)};
    const std::uint32_t colours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};  // little-endian RGBA
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(atlas[i]->create(solid(colours[i], 40).data(), 40, 40));
    EXPECT_NE(atlas[0]->id, atlas[1]->id);
    EXPECT_NE(atlas[1]->id, atlas[2]->id);
    oska::AssetHandle<oska::Texture2D> own = m_assets.createTexture("own", true);
    ASSERT_TRUE(own->create(solid(0xFF00FFFFu, 4).data(), 4, 4));  // yellow

    // The texture ID is the Texture2D pointer itself, from which the back end tells the kind. The
    // corners come from uvRect because an atlas texture fills only part of its layer; 0 to 1 would
    // show its surroundings as well.
    auto image = [](oska::Texture2D* t, float x) {
        ImGui::GetForegroundDrawList()->AddImage(static_cast<ImTextureID>(t), ImVec2(x, 0), ImVec2(x + 16, 16),
                                                 ImVec2(t->uvRect.x, t->uvRect.y), ImVec2(t->uvRect.z, t->uvRect.w));
    };
    clearTarget();
    ImGuiBackend::newFrame();
    image(atlas[0].get(), 0);   // material 2
    image(own.get(), 16);       // material 1
    image(atlas[1].get(), 32);  // material 2
    image(atlas[2].get(), 48);  // still material 2
    ImGuiBackend::render();

    ASSERT_EQ(ImGui::GetDrawData()->CmdListsCount, 1);
    // The library starts a new command whenever the texture changes, so four images with four
    // textures make four commands, even where the material stays.
    EXPECT_EQ(ImGui::GetDrawData()->CmdLists[0]->CmdBuffer.Size, 4);
    // The first bind of material 1, then three switches; none between the last two.
    EXPECT_EQ(ImGuiBackend::materialBinds(), 4u);
    // Counted from 0, so this is the one called material 2 above.
    EXPECT_EQ(ImGuiBackend::currentMaterial(), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Row 56 from the bottom is row 7 from the top, inside the 16-pixel strip, and each x is the
    // middle of one image. The last check, at row 40, lies below the strip.
    EXPECT_TRUE(near(pixel(8, 56), 255, 0, 0)) << std::hex << pixel(8, 56);
    EXPECT_TRUE(near(pixel(24, 56), 255, 255, 0)) << std::hex << pixel(24, 56);
    EXPECT_TRUE(near(pixel(40, 56), 0, 255, 0)) << std::hex << pixel(40, 56);
    EXPECT_TRUE(near(pixel(56, 56), 0, 0, 255)) << std::hex << pixel(56, 56);
    EXPECT_TRUE(near(pixel(8, 40), 0, 0, 0));
}

TEST_F(GuiBackendGlTest, CommandsAreClippedToTheirRectangles) {
    clearTarget();
    ImGuiBackend::newFrame();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // GL's scissor box starts at the bottom, so this rectangle becomes y = 64 - 24 = 40 with a
    // height of 16. Without the flip it would cover rows 8 to 23 and the white check at row 48
    // would fail.
    list->PushClipRect(ImVec2(8, 8), ImVec2(24, 24));
    list->AddRectFilled(ImVec2(0, 0), ImVec2(64, 64), IM_COL32(255, 255, 255, 255));
    list->PopClipRect();
    list->PushClipRect(ImVec2(40, 40), ImVec2(40, 60));  // empty: draws nothing
    list->AddRectFilled(ImVec2(0, 0), ImVec2(64, 64), IM_COL32(255, 0, 0, 255));
    list->PopClipRect();
    ImGuiBackend::render();
    EXPECT_TRUE(near(pixel(16, 64 - 16), 255, 255, 255));
    EXPECT_TRUE(near(pixel(4, 64 - 4), 0, 0, 0));
    EXPECT_TRUE(near(pixel(30, 64 - 16), 0, 0, 0));
    // The red rectangle would cover this point if its zero-width clip were ignored.
    EXPECT_TRUE(near(pixel(50, 64 - 50), 0, 0, 0));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A modal window's dimming is the first command of its list but its indices
// come last: drawn in index order instead, the dimming lands on the modal's
// own text and buttons, which then look disabled.
TEST_F(GuiBackendGlTest, AModalWindowIsDrawnOverItsDimmingNotUnderIt) {
    auto drawModal = [] {
        ImGuiBackend::newFrame();
        // Opened once, in the first frame; later frames find it still open.
        if (!ImGui::IsPopupOpen("Question")) ImGui::OpenPopup("Question");
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(64, 64));
        if (ImGui::BeginPopupModal("Question", nullptr, ImGuiWindowFlags_NoTitleBar)) {
            // Goes into the modal's own list, after the dimming command, so it must end up on top.
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(8, 8), ImVec2(56, 56), IM_COL32(255, 255, 255, 255));
            ImGui::EndPopup();
        }
        ImGuiBackend::render();
    };
    // The dimming fades in over several frames, so a single frame would hardly show a wrong order.
    // Clearing each time leaves only the last frame to be judged.
    for (int frame = 0; frame < 3; ++frame) {
        clearTarget();
        drawModal();
    }
    EXPECT_TRUE(near(pixel(32, 32), 255, 255, 255)) << std::hex << pixel(32, 32);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// More vertices in one list than 16-bit indices reach: the library starts
// later commands at a vertex offset, and each is drawn where it belongs.
TEST_F(GuiBackendGlTest, ListsBeyondSixtyFiveThousandVerticesDrawWhole) {
    clearTarget();
    ImGuiBackend::newFrame();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // 17,000 quads off the target (68,000 vertices), then one on it.
    for (int i = 0; i < 17000; ++i) list->AddRectFilled(ImVec2(-20, -20), ImVec2(-10, -10), IM_COL32(255, 0, 0, 255));
    // Its first vertex is number 68,000. Cut to 16 bits without the offset, that index would be
    // 68,000 - 65,536 = 2,464, a corner of a quad off the target, and no blue would appear.
    list->AddRectFilled(ImVec2(16, 16), ImVec2(48, 48), IM_COL32(0, 0, 255, 255));
    ImGuiBackend::render();
    // Makes sure the case is really reached: had the library used no offset, the picture alone
    // would say nothing about how offsets are handled.
    bool offsetUsed = false;
    for (const ImDrawCmd& cmd : ImGui::GetDrawData()->CmdLists[0]->CmdBuffer) offsetUsed |= cmd.VtxOffset > 0;
    EXPECT_TRUE(offsetUsed);
    EXPECT_TRUE(near(pixel(32, 32), 0, 0, 255)) << std::hex << pixel(32, 32);
    EXPECT_TRUE(near(pixel(4, 60), 0, 0, 0));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GuiBackendGlTest, ImagesReplaceWhatLiesUnderThemOnlyWhenNothingOfThemIsTranslucent) {
    // A texture without alpha (as the game view's frame) and one with half alpha.
    auto makeTexture = [](GLenum internalFormat, GLenum format, GLenum type, const void* texel) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), 1, 1, 0, format, type, texel);
        // The default minifying filter reads mipmaps; with level 0 alone the texture would be
        // incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        return name;
    };
    const float frameTexel[3] = {0.5f, 0.25f, 1.0f};
    const std::uint8_t halfRed[4] = {255, 0, 0, 128};
    const GLuint frameName = makeTexture(GL_RGB16F, GL_RGB, GL_FLOAT, frameTexel);
    const GLuint halfName = makeTexture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, halfRed);
    oska::Texture2D frame(frameName, 1, 1);
    oska::Texture2D half(halfName, 1, 1);

    // A green ground shows up wherever an image lets something through.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const GlState before = GlState::read();
    ImGuiBackend::newFrame();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->AddImage(static_cast<ImTextureID>(&frame), ImVec2(0, 0), ImVec2(16, 16));
    list->AddImage(static_cast<ImTextureID>(&frame), ImVec2(16, 0), ImVec2(32, 16), ImVec2(0, 0), ImVec2(1, 1),
                   IM_COL32(255, 255, 255, 128));
    list->AddImage(static_cast<ImTextureID>(&half), ImVec2(32, 0), ImVec2(48, 16));
    ImGuiBackend::render();
    GlState::read().expectEqual(before);

    // Opaque in tint and texture, so no green is left: 0.5, 0.25 and 1.0 times 255 give 128, 64
    // and 255.
    EXPECT_TRUE(near(pixel(8, 56), 128, 64, 255)) << std::hex << pixel(8, 56);
    // A translucent tint or texture still blends with the green under it.
    EXPECT_TRUE(near(pixel(24, 56), 64, 159, 128)) << std::hex << pixel(24, 56);
    EXPECT_TRUE(near(pixel(40, 56), 128, 127, 0)) << std::hex << pixel(40, 56);
    // Beyond the third image, which ends at x = 48, so the ground is untouched.
    EXPECT_TRUE(near(pixel(56, 56), 0, 255, 0)) << std::hex << pixel(56, 56);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The GL names were made by the test, not by Texture2D::create, and are deleted here once the
    // last draw has used them.
    glDeleteTextures(1, &frameName);
    glDeleteTextures(1, &halfName);
}
