// Recording, sorting and batching of render passes, replayed through a
// recording device instead of GL.

#include <epoxy/gl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_vertex_buffer.h"
#include "support/oska_asset_test_support.h"
#include "support/oska_batch_device_test.h"
#include "support/oska_test_support.h"

namespace gfx = oska::gfx;
using gfx::Command;
using gfx::MaterialHandle;

namespace {

// Stands in for the GL side of the batcher. Mapped writes land in two plain byte stores, and draw
// copies the indices it is given out of them, so a test can compare what was drawn after later
// batches have written more. The calls that carry no geometry are kept as words in call order, or
// as uniform pairs.
class FakeDevice : public gfx::BatchDevice {
public:
    struct Map {
        gfx::BatchTarget target;
        std::uint64_t offset;
        std::uint64_t bytes;
        std::uint32_t access;
    };
    struct Draw {
        gfx::DrawCall call;
        std::vector<std::uint32_t> indices;
        oska::StandardShader shader;
        oska::BlendMode blend;
    };
    // Both stores have the full batch size from the start and are not resized by map, so pointers
    // handed out by map stay valid for the whole test.
    std::vector<unsigned char> vertexStore = std::vector<unsigned char>(gfx::kBatchVertices * sizeof(oska::Vertex));
    std::vector<unsigned char> indexStore = std::vector<unsigned char>(gfx::kBatchIndices * 4);
    std::vector<Map> maps;
    std::vector<Draw> draws;
    std::vector<std::string> other;

    // The request is recorded before the range check, so a refused mapping still shows up in maps.
    // Offsets and sizes are in bytes, and each target other than BATCH_VERTICES goes to the index
    // store.
    void* map(gfx::BatchTarget target, std::uint64_t offset, std::uint64_t bytes, std::uint32_t access) override {
        maps.push_back({target, offset, bytes, access});
        auto& store = target == gfx::BATCH_VERTICES ? vertexStore : indexStore;
        if (offset + bytes > store.size()) return nullptr;  // GL refuses such a range
        return store.data() + offset;
    }
    // Nothing to do: the pointer from map points straight into the store, so the writes are
    // already in place.
    void unmap(gfx::BatchTarget) override {}
    struct Custom {
        // Identifies the buffer by address only; the recorded bytes are a copy, but the buffer
        // itself must outlive any comparison that looks into it.
        oska::VertexBuffer* buffer;
        std::uint64_t first;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Custom> customs;
    void writeCustom(oska::VertexBuffer& buffer, std::uint64_t first, std::uint64_t count,
                     const std::uint8_t* bytes) override {
        // first and count are in elements while bytes is raw, so the length is count times the
        // buffer's stride: 12 elements of 4 bytes copy 48 bytes.
        customs.push_back({&buffer, first, std::vector<std::uint8_t>(bytes, bytes + count * buffer.stride())});
    }
    void draw(const gfx::DrawCall& call) override {
        // Shader and blend mode are copied out now because the material is shared: replay can give
        // it another blend mode before the next draw, and reading it through the saved call later
        // would show only the last one.
        Draw d{call, {}, call.material->shader, call.material->blendMode};
        const auto* idx = reinterpret_cast<const std::uint32_t*>(indexStore.data());
        // firstIndex counts 32-bit indices, not bytes, hence the cast before the pointer
        // arithmetic.
        d.indices.assign(idx + call.firstIndex, idx + call.firstIndex + call.indexCount);
        draws.push_back(std::move(d));
    }
    void viewport(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { other.push_back("viewport"); }
    void bindFramebuffer(std::uint32_t, std::uint32_t) override { other.push_back("framebuffer"); }
    void clear(float, float, float, float) override { other.push_back("clear"); }
    void scissor(bool enabled, const glm::ivec4&) override { other.push_back(enabled ? "scissor" : "noscissor"); }
    void setUniform(oska::StandardShader shader, const oska::PassUniform& uniform) override {
        uniforms.push_back({shader, uniform});
    }
    std::vector<std::pair<oska::StandardShader, oska::PassUniform>> uniforms;
};

// Tests record through the gfx functions, call finishPasses to close and sort what was recorded,
// then renderAllPasses to replay it into the device supplied by the base class. Tests that look
// only at the recorded commands stop before the replay.
class RenderPassTest : public oska::test::BatchDeviceTest<FakeDevice> {
protected:

    // Pushes a unit square at depth z with its corners in ring order, so the indices 0, 1, 2, 0,
    // 2, 3 cover it. uvSpan is the texture coordinate at the far corner; above 1 it asks a
    // textured quad to repeat.
    static void quad(float z, const MaterialHandle& m, glm::vec2 uvSpan = {1, 1}) {
        const glm::vec3 p[4] = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
        const glm::vec2 uv[4] = {{0, 0}, {uvSpan.x, 0}, {uvSpan.x, uvSpan.y}, {0, uvSpan.y}};
        const oska::Color c[4] = {};
        gfx::pushQuad(z, m, p, uv, c);
    }

    oska::test::TestAssets assets;
    // Collects reported assertions so that tests can check their number and text.
    oska::test::AssertCapture asserts;
};

// Passes are looked up by the address of their name, so sharing this one pointer is what makes
// repeated calls reach the same pass.
const char* const kScene = "scene";

}  // namespace

TEST_F(RenderPassTest, PassesAreIdentifiedByNamePointer) {
    // Two arrays with equal text are distinct objects with distinct addresses. Two equal string
    // literals would not do, since a compiler may merge them.
    static const char nameA[] = "same";
    static const char nameB[] = "same";
    MaterialHandle colored = assets.material(oska::COLORED, oska::ALPHA_BLENDING);

    gfx::beginRenderPass(kScene, 0x55);
    gfx::pushClear(0, 0, 0, 1);
    gfx::endRenderPass();
    gfx::beginRenderPass(nameA, 0x10);
    // Begun while nameA is still open: starting another pass simply makes it the current one.
    gfx::beginRenderPass(nameB, 0x10);
    gfx::beginRenderPass(kScene, 0x51);  // reuse: flags replaced, contents kept
    gfx::pushClear(1, 1, 1, 1);
    quad(0, colored);

    const auto& passes = gfx::renderPasses();
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0].flags, 0x51u);
    // The first clear, the second clear and the quad: reopening the pass appended to it.
    EXPECT_EQ(passes[0].commands.size(), 3u);
    EXPECT_EQ(passes[1].name, nameA);
    EXPECT_EQ(passes[2].name, nameB);
    EXPECT_EQ(passes[0].drawMode, GL_TRIANGLES);
    EXPECT_EQ(passes[0].scissor, oska::Rect2f(0, 0, 16, 9));
    // The default projection maps the view of 16 by 9 units to clip space with y pointing down:
    // 2/16 = 0.125 and -2/9 = -0.222. The translation puts x = 0 at -1 and y = 0 at +1, the top
    // left corner. In depth, -2/100 = -0.02 with offset -1 is a range from 0 to 100.
    const glm::mat4& p = passes[0].projection;
    EXPECT_FLOAT_EQ(p[0][0], 0.125f);
    EXPECT_FLOAT_EQ(p[1][1], -0.22222222f);
    EXPECT_FLOAT_EQ(p[2][2], -0.02f);
    EXPECT_EQ(p[3], glm::vec4(-1, 1, -1, 1));
    EXPECT_EQ(gfx::stats()->commands, 3u);

    gfx::beginFrame();
    EXPECT_TRUE(gfx::renderPasses().empty());
    EXPECT_EQ(gfx::stats()->commands, 0u);
    // The next frame's passes start empty, whichever lists they are given.
    for (const char* name : {kScene, nameA, nameB}) gfx::beginRenderPass(name, 0);
    ASSERT_EQ(gfx::renderPasses().size(), 3u);
    for (const gfx::RenderPass& pass : gfx::renderPasses()) EXPECT_TRUE(pass.commands.empty()) << pass.name;
}

TEST_F(RenderPassTest, GeometryRunsAreClosedByOtherCommandsAndTheFinish) {
    MaterialHandle colored = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    gfx::beginRenderPass(kScene, 0);
    gfx::pushLine(0, colored, {0, 0}, {1, 1}, oska::Color());
    gfx::pushClear(0, 0, 0, 0);
    gfx::pushLine(0, colored, {0, 0}, {1, 1}, oska::Color());
    gfx::pushLine(0, colored, {0, 0}, {2, 2}, oska::Color());
    gfx::finishPasses();
    const gfx::RenderPass& pass = gfx::renderPasses()[0];
    // Ranges are half-open command indices. The commands are line, clear, line, line, flush, so
    // the clear at index 1 lies in no range and the runs are [0, 1) and [2, 4). The flush at index
    // 4 is added by finishPasses.
    ASSERT_EQ(pass.ranges.size(), 2u);
    EXPECT_EQ(pass.ranges[0].start, 0u);
    EXPECT_EQ(pass.ranges[0].end, 1u);
    EXPECT_EQ(pass.ranges[1].start, 2u);
    EXPECT_EQ(pass.ranges[1].end, 4u);
    ASSERT_EQ(pass.commands.size(), 5u);
    EXPECT_EQ(pass.commands[4].kind, gfx::CMD_FLUSH);
    EXPECT_EQ(pass.materials.size(), 1u);  // one material, one slot
}

TEST_F(RenderPassTest, CommandsOutsideAPassAreReportedAndDropped) {
    MaterialHandle colored = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    gfx::pushLine(0, colored, {0, 0}, {1, 1}, oska::Color());
    // The caller still gets a usable list object, only with no vertices in it. This call makes the
    // second of the two reports checked below.
    const gfx::QuadList list = gfx::beginQuadList(0, colored, 4);
    EXPECT_EQ(list.vertexCount(), 0u);
    ASSERT_EQ(asserts.entries().size(), 2u);
    EXPECT_EQ(asserts.entries()[0].message, "A command was made outside of a RenderPass.");
    EXPECT_TRUE(gfx::renderPasses().empty());
}

TEST_F(RenderPassTest, CustomMaterialPassesUseSlotZeroAndTheRecordedLayer) {
    // This state is set through a free function and not held by the fixture, which is why the test
    // sets it to zeros again at its end.
    oska::gfx::resetAtlasFreeLists(64, 3);
    auto texture = assets.texture();
    texture->setLayer(2);
    MaterialHandle custom = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    MaterialHandle textured = assets.material(oska::COLORED, oska::ALPHA_BLENDING, texture);

    // Flag 0x8 is what admits a custom material: here useCustomMaterial makes no report, while the
    // same call in the pass opened with 0 below does.
    gfx::beginRenderPass(kScene, 0x8);
    gfx::useCustomMaterial(custom);
    EXPECT_TRUE(asserts.entries().empty());
    quad(0, textured);
    const gfx::RenderPass& pass = gfx::renderPasses()[0];
    ASSERT_EQ(pass.commands.size(), 1u);
    // The quad is drawn with the custom material in slot 0, so its own material is not added to
    // the pass. All that is taken from it is the layer of its texture, 2.
    EXPECT_EQ(pass.commands[0].head.slot, 0u);
    EXPECT_EQ(pass.commands[0].head.layer, 2u);
    EXPECT_EQ(pass.materials.size(), 1u);

    gfx::useCustomMaterial(custom);  // a second one: reported, appended regardless
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "A custom material can only be used if there are no other materials");
    gfx::beginRenderPass("plain", 0);
    gfx::useCustomMaterial(custom);
    EXPECT_EQ(asserts.entries().back().message, "A custom material can only be used if that flag is set.");
    oska::gfx::resetAtlasFreeLists(0, 0);
}

TEST_F(RenderPassTest, TexturedQuadsTileTheirUvSpan) {
    auto texture = assets.texture();
    // Holds the two opposite corners of the texture's area: u = 0 maps to 0.5 and u = 1 to 0.75,
    // as the checks on v[1] and v[2] show.
    texture->uvRect = glm::vec4(0.5f, 0.5f, 0.75f, 0.75f);
    MaterialHandle textured = assets.material(oska::TEXTURED, oska::ALPHA_BLENDING, texture);
    gfx::beginRenderPass(kScene, 0);

    // A span of 2.5 by 1 needs three tiles by one. Each tile is a quad of its own with 4 vertices
    // and 6 indices, giving 12 and 18. A full tile covers 1/2.5 = 0.4 of the width and the last
    // one only the remaining 0.2.
    quad(0, textured, {2.5f, 1.0f});
    const gfx::RenderPass& pass = gfx::renderPasses()[0];
    ASSERT_EQ(pass.commands.size(), 1u);
    ASSERT_EQ(pass.commands[0].kind, gfx::CMD_QUAD_LIST);
    EXPECT_EQ(pass.commands[0].quadList.vertexCount, 12u);
    EXPECT_EQ(pass.commands[0].quadList.indexCount, 18u);
    // This list is the first thing staged, so tile n starts at vertex 4n: v[4] and v[8] are the
    // left edges of the second and third tile, v[9] the right edge of the third.
    const oska::Vertex* v = gfx::stagingVertices();
    // Tiles along x: [0, 0.4], [0.4, 0.8], [0.8, 1.0] of the quad.
    EXPECT_NEAR(v[4].position.x, 0.4f, 1e-6f);
    EXPECT_NEAR(v[9].position.x, 1.0f, 1e-6f);
    EXPECT_NEAR(v[8].position.x, 0.8f, 1e-6f);
    // Coordinates clamped to [0, 1] and mapped into the texture.
    EXPECT_EQ(v[1].uv, glm::vec2(0.75f, 0.5f));
    EXPECT_EQ(v[2].uv, glm::vec2(0.75f, 0.75f));

    // A span that is zero, NaN or infinite gives no usable tile count, so these three quads record
    // no command at all.
    quad(0, textured, {0.0f, 1.0f});
    quad(0, textured, {NAN, 1.0f});
    quad(0, textured, {INFINITY, 1.0f});
    EXPECT_EQ(pass.commands.size(), 1u);

    quad(0, textured, {1.0e9f, 1.0e9f});  // bounded by the staging array
    ASSERT_EQ(pass.commands.size(), 2u);
    EXPECT_LE(pass.commands[1].quadList.vertexCount, gfx::kStagingVertexCount);

    MaterialHandle unloaded = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    // The empty handle records nothing, and the COLORED quad adds the one new command, a single
    // CMD_QUAD instead of a list of tiles.
    quad(0, MaterialHandle(), {1, 1});
    quad(0, unloaded);
    EXPECT_EQ(pass.commands.size(), 3u);
    EXPECT_EQ(pass.commands[2].kind, gfx::CMD_QUAD);
}

TEST_F(RenderPassTest, DepthSortOrdersRunsByZThenSlot) {
    MaterialHandle a = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    MaterialHandle b = assets.material(oska::COLORED, oska::ADDITIVE_BLENDING);
    // Flag 0x40 turns on the depth sort. Sorting happens within a run, smallest z first, and the
    // clear between the two runs stays where it was recorded. The flush closes the second run,
    // which makes seven commands.
    gfx::beginRenderPass(kScene, 0x40);
    quad(-1, a);
    quad(-3, a);
    quad(-2, a);
    gfx::pushClear(0, 0, 0, 0);
    quad(5e-6f, b);  // slot 1
    quad(0, a);      // slot 0: within 1e-5, so slot order
    gfx::finishPasses();
    const auto& c = gfx::renderPasses()[0].commands;
    // Three quads, the clear, two quads and the flush.
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c[0].head.z, -3.0f);
    EXPECT_EQ(c[1].head.z, -2.0f);
    EXPECT_EQ(c[2].head.z, -1.0f);
    EXPECT_EQ(c[3].kind, gfx::CMD_CLEAR);
    EXPECT_EQ(c[4].head.slot, 0u);
    EXPECT_EQ(c[5].head.slot, 1u);
    EXPECT_EQ(c[6].kind, gfx::CMD_FLUSH);
}

TEST_F(RenderPassTest, DepthSortSurvivesNearlyEqualDepths) {
    // The tolerance makes the order intransitive; sorting must stay in bounds.
    std::vector<MaterialHandle> materials;
    for (int i = 0; i < 8; ++i) materials.push_back(assets.material(oska::COLORED, oska::ALPHA_BLENDING));
    // A fixed seed keeps the sequence the same from run to run, so a failure can be repeated.
    std::mt19937 random(1234);
    // Depths spread over a few times the 1e-5 tolerance, so that 0 ties with 0.8e-5 and 0.8e-5
    // with 1.6e-5, while 0 and 1.6e-5 differ. Such a comparison is no strict weak ordering, which
    // std::sort requires; given one, it may read outside its range.
    std::uniform_real_distribution<float> jitter(-2e-5f, 2e-5f);
    std::uniform_int_distribution<int> pick(0, 7);
    gfx::beginRenderPass(kScene, 0x40);
    for (int i = 0; i < 10000; ++i) {
        // The line's end point carries the loop number as a tag that survives sorting. Floats hold
        // whole numbers of this size exactly.
        gfx::pushLine(jitter(random), materials[static_cast<std::size_t>(pick(random))], {0, 0},
                      {static_cast<float>(i), 0}, oska::Color());
    }
    gfx::finishPasses();
    const auto& c = gfx::renderPasses()[0].commands;
    ASSERT_EQ(c.size(), 10001u);
    std::vector<int> seen(10000, 0);
    // Counts each tag to show that sorting neither lost nor doubled a command. The loop stops
    // before index 10000, which is the flush.
    for (std::size_t i = 0; i < 10000; ++i) seen[static_cast<std::size_t>(c[i].line.to[0])] += 1;
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
}

TEST_F(RenderPassTest, SameShaderAndBlendDrawInOneCall) {
    std::vector<MaterialHandle> materials;
    for (std::size_t i = 0; i < 100; ++i) {
        auto texture = assets.texture();
        // Layers run from 0 to 8. Neither a different layer nor a different material object breaks
        // the batch, as long as shader and blend mode agree: 100 quads become one draw of 600
        // indices over 400 vertices.
        texture->setLayer(static_cast<std::uint32_t>(i % 9));
        materials.push_back(assets.material(oska::TEXTURED, oska::ALPHA_BLENDING, texture));
    }
    gfx::beginRenderPass(kScene, 0);
    for (auto& m : materials) quad(0, m);
    gfx::finishPasses();
    gfx::renderAllPasses();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].call.indexCount, 600u);
    EXPECT_EQ(device.draws[0].shader, oska::TEXTURED);
    EXPECT_EQ(device.other.front(), "noscissor");
    // One map of each buffer for the whole batch; the first after a reset
    // orphans the buffer.
    ASSERT_EQ(device.maps.size(), 2u);
    EXPECT_EQ(device.maps[0].target, gfx::BATCH_VERTICES);
    EXPECT_EQ(device.maps[0].bytes, 400u * sizeof(oska::Vertex));
    // Read as GL map bits, 0xE is write plus invalidation of the range and of the whole buffer, so
    // the driver can hand out fresh storage while earlier draws still use the old one.
    EXPECT_EQ(device.maps[0].access, 0xEu);
    EXPECT_EQ(device.maps[1].target, gfx::BATCH_INDICES);
    EXPECT_EQ(device.maps[1].bytes, 600u * 4u);
    EXPECT_EQ(device.maps[1].access, 0xEu);
}

TEST_F(RenderPassTest, BlendChangeFlushesWithoutReset) {
    MaterialHandle alpha = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    MaterialHandle additive = assets.material(oska::COLORED, oska::ADDITIVE_BLENDING);
    gfx::beginRenderPass(kScene, 0);
    quad(0, alpha);
    quad(0, additive);
    gfx::finishPasses();
    gfx::renderAllPasses();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].blend, oska::ALPHA_BLENDING);
    EXPECT_EQ(device.draws[1].blend, oska::ADDITIVE_BLENDING);
    // The first quad used 4 vertices and 6 indices, so the second starts at index 6 and its corner
    // numbers are raised by 4. Vertices and indices advance separately, which is why the two map
    // offsets below differ.
    EXPECT_EQ(device.draws[1].call.firstIndex, 6u);
    EXPECT_EQ(device.draws[1].indices, (std::vector<std::uint32_t>{4, 5, 6, 4, 6, 7}));
    // The second batch appends behind the first without orphaning.
    ASSERT_EQ(device.maps.size(), 4u);
    EXPECT_EQ(device.maps[2].offset, 4u * sizeof(oska::Vertex));
    // As GL map bits, 0x22 is write without synchronisation. That works because the new range lies
    // behind everything the earlier draw reads.
    EXPECT_EQ(device.maps[2].access, 0x22u);
    EXPECT_EQ(device.maps[3].offset, 6u * 4u);
    EXPECT_EQ(device.maps[3].access, 0x22u);

    // Replaying the same passes again continues behind the earlier draws.
    device.draws.clear();
    // No resetBatch comes in between, so the write position carries over: 8 vertices are already
    // used and the first quad now begins at vertex 8.
    gfx::renderAllPasses();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].indices, (std::vector<std::uint32_t>{8, 9, 10, 8, 10, 11}));
}

TEST_F(RenderPassTest, CommandTooLargeForTheBatchIsReportedAndSkipped) {
    MaterialHandle textured = assets.material(oska::TEXTURED, oska::ALPHA_BLENDING);
    MaterialHandle colored = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    gfx::beginRenderPass(kScene, 0);
    // Recording accepts all 5000 quads, 20000 vertices, because staging has room for them. The
    // limit that matters is the size of one batch, and it is checked only during replay.
    gfx::QuadList list = gfx::beginQuadList(0, textured, 5000);
    EXPECT_EQ(list.vertexCount(), 20000u);
    quad(0, colored);
    gfx::finishPasses();
    gfx::renderAllPasses();
    // One report, and replay goes on: the oversized command is left out and the quad after it is
    // still drawn.
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message,
              "You have exceeded the maximum amount of vertices that can be batched together.");
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].shader, oska::COLORED);
    EXPECT_EQ(device.maps.size(), 2u);  // only the quad's vertices and indices
}

TEST_F(RenderPassTest, StagingOverflowCutsTheListAndReportsOnce) {
    MaterialHandle textured = assets.material(oska::TEXTURED, oska::ALPHA_BLENDING);
    // The overflow warning fires once until it is rearmed. Without this call, an overflow in an
    // earlier test of the same process could have used it up.
    gfx::rearmStagingWarning();
    gfx::beginRenderPass(kScene, 0);
    std::uint64_t count = 59998;
    // count is passed by reference: it goes in as the wanted number of vertices and comes back as
    // the number granted. The return value is the index of the first one.
    EXPECT_EQ(gfx::reserveStagingVertices(count), 0u);
    EXPECT_EQ(count, 59998u);
    EXPECT_TRUE(asserts.entries().empty());
    // One quad wants 4 vertices, but only 59998 and 59999 are left. The list is cut to 2 vertices,
    // and since no whole quad fits it gets no indices and draws nothing.
    gfx::QuadList list = gfx::beginQuadList(0, textured, 1);
    EXPECT_EQ(list.vertexCount(), 2u);
    EXPECT_EQ(list.first(), 59998u);
    const auto& cmd = gfx::renderPasses()[0].commands[0];
    EXPECT_EQ(cmd.quadList.indexCount, 0u);
    ASSERT_EQ(asserts.entries().size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the first line of the
    // message and leaves the rest open.
    EXPECT_EQ(asserts.entries()[0].message.rfind("The vertex capacity has been exceeded.\n", 0), 0u);
    // The statistic counts what was asked for, 4, and not the 2 that were granted, so it can
    // exceed the capacity.
    EXPECT_EQ(gfx::stats()->vertices, 59998u + 4u);

    // A quad outside the list writes nothing.
    const oska::Vertex before = gfx::stagingVertices()[59999];
    const glm::vec3 p[4] = {glm::vec3(7), glm::vec3(7), glm::vec3(7), glm::vec3(7)};
    const glm::vec2 uv[4] = {};
    const oska::Color c[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    // Quad 0 would need four vertices and the list has two, so the call must leave even the last
    // staging vertex alone. The positions of 7 would show up there if it did not.
    list.setQuad(0, p, uv, c);
    EXPECT_EQ(gfx::stagingVertices()[59999].position, before.position);

    gfx::beginQuadList(0, textured, 1);
    EXPECT_EQ(asserts.entries().size(), 1u);  // reported once per run
}

// Pages of [begin, end) that are resident.
static std::size_t residentPages(const void* begin, const void* end) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // mincore accepts only a page-aligned address, so the start is rounded down. The page holding
    // begin is therefore counted whole, including any bytes before it.
    const auto first = reinterpret_cast<std::uintptr_t>(begin) / page * page;
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    std::vector<unsigned char> in((last - first + page - 1) / page);
    // On failure all pages count as resident, so a check for zero resident pages fails instead of
    // passing without evidence.
    if (mincore(reinterpret_cast<void*>(first), last - first, in.data()) != 0) return in.size();
    // Only the lowest bit of each byte tells residency; the other bits carry no defined meaning
    // and must be masked off.
    return static_cast<std::size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

TEST(DeferredVertexArray, VerticesTakeTheirDefaultsWhenFirstReachedAndTheRestStaysUntouched) {
    gfx::DeferredVertexArray array(gfx::kStagingVertexCount);
    ASSERT_EQ(array.size(), gfx::kStagingVertexCount);
    EXPECT_EQ(array.reached(), 0u);
    // This pointer is used across all later calls to reach, so the array must not move its storage
    // as it grows. size is the full capacity from the start, while reached says how many vertices
    // hold valid values.
    oska::Vertex* v = array.data();
    const oska::Vertex defaults;

    array.reach(10);
    EXPECT_EQ(array.reached(), 10u);
    for (std::uint64_t i = 0; i < 10; ++i) {
        EXPECT_EQ(v[i].color, defaults.color) << i;
        EXPECT_EQ(v[i].third, defaults.third) << i;
        EXPECT_EQ(v[i].fourth, defaults.fourth) << i;
        EXPECT_EQ(v[i].layer, defaults.layer) << i;
    }
    // What was written survives a later, longer reach; a shorter one changes nothing.
    v[3].color = glm::vec4(0.25f);
    v[3].third = glm::vec4(7.0f);
    array.reach(4);
    array.reach(5000);
    EXPECT_EQ(array.reached(), 5000u);
    EXPECT_EQ(v[3].color, glm::vec4(0.25f));
    EXPECT_EQ(v[3].third, glm::vec4(7.0f));
    EXPECT_EQ(v[4999].color, defaults.color);
    // Past the reach, nothing was touched: the pages are not resident.
    const std::size_t touched = residentPages(v, v + 5000);
    EXPECT_GT(touched, 0u);
    // Starting 1000 vertices past the reach keeps the page shared with the last reached vertex out
    // of the count. The check has to come before the reach below, which touches the rest of the
    // array.
    EXPECT_EQ(residentPages(v + 6000, v + array.size()), 0u);

    array.reach(array.size() + 100);  // clamped to the array
    EXPECT_EQ(array.reached(), array.size());
    EXPECT_EQ(v[array.size() - 1].color, defaults.color);
}

TEST_F(RenderPassTest, ReservedStagingVerticesHoldTheirDefaultsOrWhatWasWritten) {
    gfx::beginRenderPass(kScene, 0);
    std::uint64_t count = 40;
    // The loop starts at first instead of 0 and relies on count being granted in full, which is
    // asserted before anything is read.
    const std::uint64_t first = gfx::reserveStagingVertices(count);
    ASSERT_EQ(count, 40u);
    const oska::Vertex* v = gfx::stagingVertices();
    const oska::Vertex defaults;
    for (std::uint64_t i = first; i < first + count; ++i) {
        // Every reserved vertex is readable: its defaults, or a previous writer's values.
        EXPECT_TRUE(v[i].color == defaults.color || v[i].position.w == 1.0f) << i;
    }
    EXPECT_GE(gfx::stagingUseCount(), first + count);
}

TEST_F(RenderPassTest, MeshesAreCopiedCheckedAndReplayedTheSame) {
    MaterialHandle alpha = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    std::vector<oska::Vertex> vertices(4);
    std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    gfx::beginRenderPass(kScene, 0);
    // The quad takes vertices 0 to 3 of the batch, so the mesh's own indices 0 to 3 must come out
    // as 4 to 7.
    quad(0, alpha);
    gfx::pushMesh(0, alpha, vertices.data(), 4, indices.data(), 6);
    indices[0] = 99;  // the recorded copy is unaffected
    gfx::pushMesh(0, alpha, vertices.data(), 4, indices.data(), 6);  // refused: index past the vertices
    EXPECT_EQ(asserts.entries().size(), 1u);
    gfx::finishPasses();
    // The quad, the accepted mesh and the flush. The mesh with index 99 for 4 vertices left only
    // its report behind.
    ASSERT_EQ(gfx::renderPasses()[0].commands.size(), 3u);

    // Both commands were recorded with alpha blending. Replay uses that captured mode, not the
    // material's current one, so the two still share one draw.
    alpha->blendMode = oska::ADDITIVE_BLENDING;  // changed after recording
    gfx::renderAllPasses();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(alpha->blendMode, oska::ALPHA_BLENDING);  // the captured mode was written back
    // Rewinding the batch and replaying must give the same indices again, which holds only if
    // adding the vertex offset does not alter the recorded mesh.
    gfx::resetBatch();
    device.draws.clear();
    gfx::renderAllPasses();
    EXPECT_EQ(device.draws[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
}

// Lines and triangles set only some of a vertex: the rest keeps its default,
// even where an earlier batch left other values behind.
TEST_F(RenderPassTest, LinesAndTrianglesKeepTheVertexDefaultsWhereEarlierBatchesWrote) {
    MaterialHandle colored = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    // Five vertices, as many as the line and the triangle use together, so the marked values sit
    // in exactly the places that are reused in the second frame.
    std::vector<oska::Vertex> marked(5);
    for (oska::Vertex& v : marked) {
        v.uv = {7, 7};
        v.fourth = v.third = glm::vec4(7);
        v.layer = 7;
    }
    const std::vector<std::uint32_t> indices = {0, 1, 2, 2, 3, 4};
    gfx::beginRenderPass(kScene, 0);
    gfx::pushMesh(0, colored, marked.data(), marked.size(), indices.data(), indices.size());
    gfx::finishPasses();
    gfx::renderAllPasses();

    gfx::beginFrame();
    // Makes the next batch start at vertex 0 again, so the results can be read from the beginning
    // of the store.
    gfx::resetBatch();
    // Fills the store with a pattern that differs from the defaults, so a field the batcher fails
    // to write is noticed too, not just one carried over from the marked mesh.
    device.vertexStore.assign(device.vertexStore.size(), 0xAB);
    gfx::beginRenderPass(kScene, 0);
    gfx::pushLine(0, colored, {0, 0}, {1, 1}, oska::Color(1, 0, 0, 1));
    const glm::vec3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const glm::vec2 uvs[3] = {{0, 0}, {1, 0}, {1, 1}};
    const oska::Color colors[3] = {};
    gfx::pushTriangle(0, colored, corners, uvs, colors);
    gfx::finishPasses();
    gfx::renderAllPasses();
    const auto* written = reinterpret_cast<const oska::Vertex*>(device.vertexStore.data());
    const oska::Vertex defaults;
    // Vertices 0 and 1 belong to the line and 2 to 4 to the triangle, which does bring its own
    // texture coordinates.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(written[i].fourth, defaults.fourth) << i;
        EXPECT_EQ(written[i].third, defaults.third) << i;
        EXPECT_EQ(written[i].layer, defaults.layer) << i;
        if (i < 2) {
            EXPECT_EQ(written[i].uv, defaults.uv) << i;  // a line has no texture coordinates
        }
    }
}

TEST_F(RenderPassTest, MeshesWithOneCustomBufferDrawTogetherUnlessTheirBlendDiffers) {
    // Masked geometry: meshes sharing a custom buffer and a material join one
    // draw with their extra elements written in one piece beside their
    // vertices; a mesh recorded with another blend mode starts a new draw,
    // and each draw keeps the mode its meshes were recorded with.
    MaterialHandle mask = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    MaterialHandle plain = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    oska::VertexBuffer buffer(4);
    std::vector<oska::Vertex> vertices(4);
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    // Sets the blend mode on the shared material right before recording, so each mesh has to
    // capture it at that moment. extra is gone when the lambda returns, so pushMesh has to copy
    // its bytes: 4 vertices of 4 bytes each, all holding the tag.
    auto mesh = [&](oska::BlendMode blend, std::uint8_t tag) {
        const std::vector<std::uint8_t> extra(16, tag);
        mask->blendMode = blend;
        gfx::pushMesh(0, mask, vertices.data(), 4, indices.data(), 6, &buffer, extra.data());
    };
    gfx::beginRenderPass(kScene, 0);
    quad(0, plain);
    mesh(oska::ALPHA_BLENDING, 1);
    mesh(oska::ALPHA_BLENDING, 2);
    mesh(oska::ALPHA_BLENDING, 3);
    mesh(oska::ADDITIVE_BLENDING, 4);
    gfx::finishPasses();
    gfx::renderAllPasses();

    // The plain quad, the three alpha meshes joined into 3 × 6 = 18 indices, and the additive mesh
    // alone.
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.draws[0].call.buffer, nullptr);
    EXPECT_EQ(device.draws[1].call.buffer, &buffer);
    EXPECT_EQ(device.draws[1].call.indexCount, 18u);
    EXPECT_EQ(device.draws[1].blend, oska::ALPHA_BLENDING);
    // A custom run starts a fresh batch: its elements line up from zero.
    EXPECT_EQ(device.draws[1].indices,
              (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}));
    EXPECT_EQ(device.draws[2].blend, oska::ADDITIVE_BLENDING);
    EXPECT_EQ(device.draws[2].call.indexCount, 6u);
    ASSERT_EQ(device.customs.size(), 2u);
    EXPECT_EQ(device.customs[0].first, 0u);
    std::vector<std::uint8_t> joined(16, 1);
    joined.insert(joined.end(), 16, 2);
    joined.insert(joined.end(), 16, 3);
    EXPECT_EQ(device.customs[0].bytes, joined);
    // Counted in elements: the three earlier meshes filled 3 × 4 = 12, and the additive mesh
    // appends behind them.
    EXPECT_EQ(device.customs[1].first, 12u);
    EXPECT_EQ(device.customs[1].bytes, std::vector<std::uint8_t>(16, 4));
    // Plain quad, then two batches of meshes: two maps each.
    EXPECT_EQ(device.maps.size(), 6u);
}

TEST_F(RenderPassTest, EmptyMaterialSlotsDrawNothing) {
    MaterialHandle colored = assets.material(oska::COLORED, oska::ALPHA_BLENDING);
    gfx::beginRenderPass(kScene, 0);
    gfx::pushLine(0, MaterialHandle(), {0, 0}, {1, 1}, oska::Color());
    gfx::pushLine(0, colored, {0, 0}, {1, 1}, oska::Color());
    gfx::finishPasses();
    gfx::renderAllPasses();
    ASSERT_EQ(device.draws.size(), 1u);
    // Two indices are one line. Had the line with the empty handle been drawn as well, there would
    // be four.
    EXPECT_EQ(device.draws[0].call.indexCount, 2u);
}

TEST(RenderPassScissor, ViewUnitsToPixels) {
    struct Case {
        // Left, top, right and bottom edges in view units, not a position with a size: {4, 0, 2,
        // 9} has its right edge left of its left edge. The pixels are x, y, width and height.
        oska::Rect2f rect;
        glm::ivec4 pixels;
    };
    // The view of 16 by 9 units on 1920 by 1080 pixels gives 120 pixels per unit. View y runs down
    // and target y runs up, so a rectangle ending at 4.5 starts at (9 - 4.5) × 120 = 540. A NaN or
    // infinite edge makes the whole result zero.
    const Case cases[] = {
        {{0, 0, 16, 9}, {0, 0, 1920, 1080}},
        {{0, 0, 8, 9}, {0, 0, 960, 1080}},
        {{0, 4.5f, 16, 9}, {0, 0, 1920, 540}},   // the lower half of the view is the bottom of the target
        {{0, 0, 16, 4.5f}, {0, 540, 1920, 540}},
        {{4, 0, 2, 9}, {480, 0, 0, 1080}},       // negative width: empty
        {{NAN, 0, 16, 9}, {0, 0, 0, 0}},
        {{0, 0, INFINITY, 9}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const glm::ivec4 p = gfx::scissorPixels(c.rect, 1920, 1080);
        // One pixel of tolerance leaves the direction of rounding open.
        EXPECT_NEAR(p.x, c.pixels.x, 1);
        EXPECT_NEAR(p.y, c.pixels.y, 1);
        EXPECT_NEAR(p.z, c.pixels.z, 1);
        EXPECT_NEAR(p.w, c.pixels.w, 1);
    }
}

TEST_F(RenderPassTest, SetCameraTakesItsMatrices) {
    oska::Camera camera;
    // Moved off the origin so that the view matrix has a position to carry.
    camera.setPosition(glm::vec3(2, 1, 0));
    gfx::beginRenderPass(kScene, 0);
    gfx::setCamera(camera);
    // Exact comparison is right here: the pass takes over the camera's matrices in place of its
    // default projection, with no arithmetic in between.
    EXPECT_EQ(gfx::renderPasses()[0].projection, camera.projectionMatrix());
    EXPECT_EQ(gfx::renderPasses()[0].view, camera.viewMatrix());
}
