// Draws that a later opaque draw over the whole view paints over are left
// out of replay; everything that could still show is kept.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture.h"
#include "support/oska_asset_test_support.h"
#include "support/oska_batch_device_test.h"
#include "support/oska_test_support.h"

namespace gfx = oska::gfx;
using gfx::MaterialHandle;

namespace {

// Records what replay asks of the graphics API.
class RecordingDevice : public gfx::BatchDevice {
public:
    // Plain memory stands in for the GPU buffers, sized for a full batch, so pointers from map()
    // stay valid for as long as the device lives.
    std::vector<unsigned char> vertexStore = std::vector<unsigned char>(gfx::kBatchVertices * sizeof(oska::Vertex));
    std::vector<unsigned char> indexStore = std::vector<unsigned char>(gfx::kBatchIndices * 4);
    std::vector<std::string> calls;

    void* map(gfx::BatchTarget target, std::uint64_t offset, std::uint64_t bytes, std::uint32_t) override {
        auto& store = target == gfx::BATCH_VERTICES ? vertexStore : indexStore;
        // A range that does not fit in the store is refused with null; one that ends exactly at
        // its end is accepted.
        return offset + bytes > store.size() ? nullptr : store.data() + offset;
    }
    void unmap(gfx::BatchTarget) override {}
    void draw(const gfx::DrawCall& call) override {
        // The blend mode is read from the material when the draw arrives, not when it was
        // recorded, so the log shows changes made to the material during replay.
        calls.push_back("draw " + std::to_string(call.indexCount) + " " + oska::kBlendModeNames[call.material->blendMode]);
    }
    void viewport(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { calls.push_back("viewport"); }
    // The binding target is left out of the log, so a read binding and a draw binding look the
    // same there.
    void bindFramebuffer(std::uint32_t, std::uint32_t framebuffer) override {
        calls.push_back("framebuffer " + std::to_string(framebuffer));
    }
    void clear(float, float, float, float) override { calls.push_back("clear"); }
    // Not logged, so scissor changes can neither satisfy nor upset the expected call lists.
    void scissor(bool, const glm::ivec4&) override {}
    void setUniform(oska::StandardShader, const oska::PassUniform& uniform) override {
        calls.push_back(std::string("uniform ") + uniform.name);
    }
};

const char* const kUnder = "under";
const char* const kBetween = "between";
const char* const kCover = "cover";
constexpr std::uint32_t kScene = 7;  // the framebuffer bound when replay starts

// Records passes the way a frame would, then either asks findHiddenCommands for its flags or
// replays into the recording device. The first pass holds draws that may be hidden, and later
// passes decide whether they are.
class HiddenDrawsTest : public oska::test::BatchDeviceTest<RecordingDevice> {
protected:

    // A quad over view units [x0, x1] x [y0, y1] at depth z, clockwise on
    // screen (the front) unless `reversed`.
    static void quad(const MaterialHandle& m, glm::vec4 area = {0, 0, 16, 9}, float z = -50.0f,
                     bool reversed = false) {
        glm::vec3 p[4] = {{area.x, area.y, z}, {area.z, area.y, z}, {area.z, area.w, z}, {area.x, area.w, z}};
        // Swapping two opposite corners reverses the winding and leaves the covered area the same,
        // so culling is what differs between the two forms.
        if (reversed) std::swap(p[1], p[3]);
        const glm::vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        // Alpha is 1 at the four corners even for the see-through material. Whether a quad can
        // cover is thus decided by the material's blend mode and not by its colours.
        const oska::Color c[4] = {oska::Color(0.2f, 0.4f, 0.6f, 1.0f), oska::Color(0.2f, 0.4f, 0.6f, 1.0f),
                                  oska::Color(0.2f, 0.4f, 0.6f, 1.0f), oska::Color(0.2f, 0.4f, 0.6f, 1.0f)};
        gfx::pushQuad(z, m, p, uv, c);
    }

    // The first pass: a clear and a see-through quad into the start framebuffer.
    void recordUnder() {
        // Binds no framebuffer, so its draws go wherever the ReplayStart says. The clear and the
        // quad are the first two commands of the frame, which underFlags relies on.
        gfx::beginRenderPass(kUnder, 0);
        gfx::pushClear(0, 0, 0, 1);
        quad(alpha, {2, 2, 6, 6});
        gfx::endRenderPass();
    }

    // The flags findHiddenCommands gives the first pass's clear and quad.
    std::vector<std::uint8_t> underFlags(const gfx::ReplayStart& start) {
        // The passes have to be finished before they are searched, just as they are before a
        // replay.
        gfx::finishPasses();
        std::vector<std::uint8_t> hidden;
        gfx::findHiddenCommands(gfx::renderPasses(), start, hidden);
        // Cuts off the flags of later commands, whose number differs from case to case. It needs
        // at least two flags, which recordUnder() provides.
        return std::vector<std::uint8_t>(hidden.begin(), hidden.begin() + 2);
    }

    static gfx::ReplayStart sceneStart(bool depthCleared = true) {
        gfx::ReplayStart start;
        start.known = true;
        start.framebuffer = kScene;
        start.depthCleared = depthCleared;
        return start;
    }

public:
    // Public because the lambdas in the tests reach the materials through a HiddenDrawsTest
    // reference, which protected access from a derived test class would not allow. The assets come
    // first since the materials below are made from them.
    oska::test::TestAssets assets;
    MaterialHandle alpha = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    MaterialHandle opaque = assets.material(oska::COLORED, oska::NONE);
};

}  // namespace

TEST_F(HiddenDrawsTest, OnlyAnOpaqueDrawOverTheWholeViewHidesWhatLiesUnder) {
    struct Case {
        const char* what;
        std::function<void(HiddenDrawsTest&)> record;  // everything after the first pass
        bool hidden;
        // Last with a default, so a case names a start state only when it is about one.
        gfx::ReplayStart start = sceneStart();
    };
    auto coverPass = [](std::uint32_t flags, auto draw) {
        // Flags and draw are captured by value: the returned function runs later from the table,
        // after the parameters of this call are gone.
        return [flags, draw](HiddenDrawsTest& t) {
            gfx::beginRenderPass(kCover, flags);
            draw(t);
            gfx::endRenderPass();
        };
    };
    auto between = [](std::uint32_t flags, auto setUp) {
        return [flags, setUp](HiddenDrawsTest& t) {
            gfx::beginRenderPass(kBetween, flags);
            // Runs before the quad and in the same pass, so the state it sets is in force for that
            // draw. The flags apply to this middle pass alone; the cover after it is a plain one
            // that would hide the first pass by itself.
            setUp(t);
            quad(t.alpha, {1, 1, 3, 3});
            gfx::endRenderPass();
            gfx::beginRenderPass(kCover, 0);
            quad(t.opaque);
            gfx::endRenderPass();
        };
    };
    // For cases in which the pass flags are the whole difference.
    const auto none = [](HiddenDrawsTest&) {};
    const Case cases[] = {
        {"an opaque quad over the view", coverPass(0, [](HiddenDrawsTest& t) { quad(t.opaque); }), true},
        {"a larger one, turned", coverPass(0, [](HiddenDrawsTest& t) {
             // A diamond around the view's centre (8, 4.5), reaching 16 across and 12.5 down. For
             // the corner (0, 0), 8 / 16 + 4.5 / 12.5 is 0.86; below 1 means inside, and by
             // symmetry the other three corners are too.
             const glm::vec3 p[4] = {{8, -8, -1}, {24, 4.5f, -1}, {8, 17, -1}, {-8, 4.5f, -1}};
             const glm::vec2 uv[4] = {};
             const oska::Color c[4] = {};
             gfx::pushQuad(-1, t.opaque, p, uv, c);
         }), true},
        {"a triangle over the view", coverPass(0, [](HiddenDrawsTest& t) {
             // The view's far corner (16, 9) is the critical one: 17 / 41 + 10 / 31 is about 0.74,
             // below 1, so it lies inside the slanted edge.
             const glm::vec3 p[3] = {{-1, -1, -1}, {40, -1, -1}, {-1, 30, -1}};
             const glm::vec2 uv[3] = {};
             const oska::Color c[3] = {};
             gfx::pushTriangle(-1, t.opaque, p, uv, c);
         }), true},
        {"a see-through quad", coverPass(0, [](HiddenDrawsTest& t) { quad(t.alpha); }), false},
        {"a quad a little short of the right edge",
         coverPass(0, [](HiddenDrawsTest& t) { quad(t.opaque, {0, 0, 15.99f, 9}); }), false},
        {"a quad wound the other way, without culling",
         coverPass(0, [](HiddenDrawsTest& t) { quad(t.opaque, {0, 0, 16, 9}, -50, true); }), true},
        {"a quad wound the other way in a culling pass",
         coverPass(gfx::PASS_CULL_FACES, [](HiddenDrawsTest& t) { quad(t.opaque, {0, 0, 16, 9}, -50, true); }),
         false},
        {"a front-facing quad in a culling pass",
         coverPass(gfx::PASS_CULL_FACES, [](HiddenDrawsTest& t) { quad(t.opaque); }), true},
        {"a quad beyond the far plane", coverPass(0, [](HiddenDrawsTest& t) { quad(t.opaque, {0, 0, 16, 9}, -101); }),
         false},
        {"a quad in front of the near plane",
         coverPass(0, [](HiddenDrawsTest& t) { quad(t.opaque, {0, 0, 16, 9}, 1); }), false},
        {"a scissored pass", coverPass(gfx::PASS_SCISSOR, [](HiddenDrawsTest& t) { quad(t.opaque); }), false},
        {"a pass drawing lines", coverPass(0, [](HiddenDrawsTest& t) {
             // Drawn as lines, the quad leaves its inside unpainted, so what lies under it still
             // shows.
             gfx::setDrawMode(GL_LINES);
             quad(t.opaque);
         }), false},
        {"a pass moving the camera's view", coverPass(0, [](HiddenDrawsTest& t) {
             // Even an identity matrix counts. With the view set by the pass, the recorded
             // positions no longer tell what part of the screen is covered.
             gfx::addPassUniform("uCameraView", oska::ShaderUniformValue(glm::mat4(1.0f)));
             quad(t.opaque);
         }), false},
        {"a pass with another uniform", coverPass(0, [](HiddenDrawsTest& t) {
             gfx::addPassUniform("uTint", oska::ShaderUniformValue(1.0f));
             quad(t.opaque);
         }), true},
        {"a mesh of the same material turns it see-through", coverPass(0, [](HiddenDrawsTest& t) {
             quad(t.opaque);
             // The mesh records the blend mode its material has when pushed, and replay writes
             // that back to the material. The quad shares the material, so it cannot be relied on
             // to be drawn opaque, although it was pushed as such.
             t.opaque->blendMode = oska::ALPHA_BLENDING;
             const oska::Vertex v[3] = {};
             const std::uint32_t i[3] = {0, 1, 2};
             gfx::pushMesh(0, t.opaque, v, 3, i, 3);
             // Put back so that later cases in the table still find an opaque material. It also
             // means that the material's present mode says nothing about the mesh pushed above.
             t.opaque->blendMode = oska::NONE;
         }), false},
        {"first in a depth-tested pass, the depth cleared",
         coverPass(gfx::PASS_DEPTH_TEST, [](HiddenDrawsTest& t) { quad(t.opaque); }), true},
        {"first in a depth-tested pass, the depth not known to be cleared",
         coverPass(gfx::PASS_DEPTH_TEST, [](HiddenDrawsTest& t) { quad(t.opaque); }), false, sceneStart(false)},
        {"after another depth-tested draw", coverPass(gfx::PASS_DEPTH_TEST, [](HiddenDrawsTest& t) {
             // This draw lies behind the cover, at -60 against -50, yet its presence is enough:
             // the cover no longer meets a depth buffer known to be cleared.
             quad(t.alpha, {1, 1, 2, 2}, -60);
             quad(t.opaque);
         }), false},
        {"nothing known of the framebuffer at the start, the cover in a depth-tested pass",
         coverPass(gfx::PASS_DEPTH_TEST, [](HiddenDrawsTest& t) { quad(t.opaque); }), false, gfx::ReplayStart{}},
        {"nothing known of the framebuffer at the start", coverPass(0, [](HiddenDrawsTest& t) { quad(t.opaque); }),
         true, gfx::ReplayStart{}},
        {"the same framebuffer bound again between", between(0, [](HiddenDrawsTest&) {
             // The start state names the same framebuffer, so this binding changes nothing about
             // where the draws land.
             gfx::bindFramebuffer(GL_FRAMEBUFFER, kScene);
         }), true},
        {"a framebuffer bound for reading between", between(0, [](HiddenDrawsTest&) {
             // A read binding does not move the draw target, so the cover still paints over the
             // first pass.
             gfx::bindFramebuffer(GL_READ_FRAMEBUFFER, 3);
         }), true},
        {"another framebuffer drawn into between", between(0, [](HiddenDrawsTest&) {
             // Framebuffer 3 is not the one the first pass drew into, so its contents can no
             // longer be taken as painted over.
             gfx::bindFramebuffer(GL_FRAMEBUFFER, 3);
         }), false},
        {"another viewport between", between(0, [](HiddenDrawsTest&) { gfx::pushViewport(0, 0, 64, 36); }), false},
        {"a depth-tested draw between", between(gfx::PASS_DEPTH_TEST, none), false},
        {"a stencil-tested draw between", between(gfx::PASS_STENCIL_TEST, none), false},
        {"a draw reading a texture between", between(0, [](HiddenDrawsTest&) { gfx::bindPassTexture(0, 5); }),
         false},
        {"a custom material between", between(gfx::PASS_CUSTOM_MATERIAL, [](HiddenDrawsTest& t) {
             gfx::useCustomMaterial(t.alpha);
         }), false},
        {"a plain see-through draw between", between(0, none), true},
    };
    for (const Case& c : cases) {
        // Drops the passes of the previous case; otherwise the first two flags would belong to an
        // older frame.
        gfx::beginFrame();
        recordUnder();
        c.record(*this);
        // The clear and the quad share one fate: a cover over the whole view hides both, and
        // without one both stay.
        const std::vector<std::uint8_t> expected = c.hidden ? std::vector<std::uint8_t>{1, 1} : std::vector<std::uint8_t>{0, 0};
        EXPECT_EQ(underFlags(c.start), expected) << c.what;
    }
}

TEST_F(HiddenDrawsTest, ATexturedCoverAmongItsTilesAndWhatStaysMarked) {
    auto texture = assets.texture();
    MaterialHandle image = assets.material(oska::TEXTURED, oska::NONE, texture);
    recordUnder();
    // The strictest setting in which a cover can still count: it must face front and be the first
    // depth-tested draw after a cleared depth.
    gfx::beginRenderPass(kCover, gfx::PASS_DEPTH_TEST | gfx::PASS_CULL_FACES);
    gfx::bindFramebuffer(GL_FRAMEBUFFER, kScene);
    // Repeated three times across: one tile of three covers the view.
    const glm::vec3 p[4] = {{-16, 0, -95}, {32, 0, -95}, {32, 9, -95}, {-16, 9, -95}};
    // u runs from 0 to 3 over 48 units, so a tile is 16 wide: -16 to 0, 0 to 16 and 16 to 32. The
    // middle tile matches the view exactly.
    const glm::vec2 uv[4] = {{0, 0}, {3, 0}, {3, 1}, {0, 1}};
    const oska::Color c[4] = {};
    gfx::pushQuad(-95, image, p, uv, c);
    // Drawn after the cover and nearer than it, so it must keep its flag at 0.
    quad(alpha, {4, 4, 5, 5}, -10);
    gfx::endRenderPass();
    gfx::finishPasses();

    std::vector<std::uint8_t> hidden;
    gfx::findHiddenCommands(gfx::renderPasses(), sceneStart(), hidden);
    // The first pass's clear and quad, and its closing flush (kept), then
    // the cover's framebuffer (kept), tiles and the quad on top (drawn).
    EXPECT_EQ(hidden, (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 0, 0}));
}

TEST_F(HiddenDrawsTest, ReplayLeavesOutTheHiddenDrawsAndKeepsTheirState) {
    // The first pass: its framebuffer, viewport and uniform still reach the
    // device; its clear, quad and mesh do not, but the mesh leaves its blend
    // mode on its material as a drawn one would.
    gfx::beginRenderPass(kUnder, 0);
    gfx::bindFramebuffer(GL_FRAMEBUFFER, kScene);
    // Set before the draws that are to be hidden. In the table above, a viewport change that comes
    // after them keeps them.
    gfx::pushViewport(0, 0, 64, 36);
    gfx::pushClear(0, 0, 0, 1);
    quad(alpha, {2, 2, 6, 6});
    gfx::pushShaderUniform(oska::COLORED, "uTint", oska::ShaderUniformValue(1.0f));
    MaterialHandle meshMaterial = assets.material(oska::COLORED, oska::ADDITIVE_BLENDING);
    const oska::Vertex v[3] = {};
    const std::uint32_t indices[3] = {0, 1, 2};
    gfx::pushMesh(0, meshMaterial, v, 3, indices, 3);
    // Changed after the push, so an additive mode found on the material at the end can only have
    // been written by the replay.
    meshMaterial->blendMode = oska::NONE;
    gfx::endRenderPass();
    gfx::beginRenderPass(kCover, 0);
    quad(opaque);
    // Comes after the cover, so it still shows and must reach the device.
    quad(alpha, {1, 1, 2, 2});
    gfx::endRenderPass();
    gfx::finishPasses();

    gfx::renderAllPasses(sceneStart());
    // The calls are compared in order. A quad has six indices; the clear, the first quad and the
    // three-index mesh are absent, while the state recorded around them is there.
    const std::vector<std::string> expected = {"framebuffer 7", "viewport", "uniform uTint", "draw 6 NONE",
                                               "draw 6 ALPHA_BLENDING"};
    EXPECT_EQ(device.calls, expected);
    EXPECT_EQ(meshMaterial->blendMode, oska::ADDITIVE_BLENDING);

    // Without the cover everything is drawn.
    device.calls.clear();
    // Discards the passes with the cover, leaving a frame made of the first pass alone.
    gfx::beginFrame();
    recordUnder();
    gfx::finishPasses();
    gfx::renderAllPasses(sceneStart());
    // The clear and the see-through quad now reach the device, which shows that it was the cover,
    // and not their own kind, that left them out before.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"clear", "draw 6 ALPHA_BLENDING"}));
}
