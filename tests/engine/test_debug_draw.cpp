// The debug line queue, its shapes and the render pass it records.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "engine/asset_io/oska_assets.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/memory/oska_allocator.h"
#include "support/oska_test_support.h"

namespace gfx = oska::gfx;
using oska::Color;
using oska::DebugDraw;

namespace {

// One full turn in radians, given to circle() as the sweep angle.
constexpr float kTwoPi = 6.2831855f;
const Color kRed(1, 0, 0, 1);

// The line queue and the recorded passes are global to the process, so the fixture empties both
// before and after each test. Without that, the counts checked below would include lines and
// passes left by an earlier test.
class DebugDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        DebugDraw::clear();
        gfx::beginFrame();
    }
    void TearDown() override {
        DebugDraw::clear();
        gfx::beginFrame();
    }

    // Looks the pass up by name and returns null if render() has recorded none this frame. The
    // pointer leads into the pass list itself, so the tests use it before the next beginFrame().
    static const gfx::RenderPass* debugPass() {
        for (const gfx::RenderPass& pass : gfx::renderPasses()) {
            if (pass.name == DebugDraw::kPassName) return &pass;
        }
        return nullptr;
    }
    // Copies the line commands in the order they were recorded and skips other kinds, such as the
    // framebuffer bind. An empty result can mean no pass or a pass without lines, so check
    // debugPass() first where the difference matters.
    static std::vector<gfx::LineCommand> recordedLines() {
        std::vector<gfx::LineCommand> out;
        if (const gfx::RenderPass* pass = debugPass()) {
            for (const gfx::Command& c : pass->commands) {
                if (c.kind == gfx::CMD_LINE) out.push_back(c.line);
            }
        }
        return out;
    }
};

}  // namespace

TEST_F(DebugDrawTest, LineRecordLayoutAndOrder) {
    // The record holds the colour first, then the end point and only then the start, so brace
    // initialisation has to list them in that order.
    static_assert(offsetof(DebugDraw::Line, color) == 0);
    static_assert(offsetof(DebugDraw::Line, end) == 16);
    static_assert(offsetof(DebugDraw::Line, start) == 24);
    DebugDraw::line({1, 2}, {3, 4}, kRed);
    DebugDraw::line({5, 6}, {7, 8}, Color(0, 1, 0, 0.5f));
    ASSERT_EQ(DebugDraw::lines().size(), 2u);
    EXPECT_EQ(DebugDraw::lines()[0].start, glm::vec2(1, 2));
    EXPECT_EQ(DebugDraw::lines()[0].end, glm::vec2(3, 4));
    EXPECT_EQ(DebugDraw::lines()[1].color, Color(0, 1, 0, 0.5f));

    // Read after two lines are queued, so that clear() is tested against storage that is really in
    // use.
    const std::size_t capacity = DebugDraw::lines().capacity();
    DebugDraw::clear();
    EXPECT_TRUE(DebugDraw::lines().empty());
    EXPECT_EQ(DebugDraw::lines().capacity(), capacity);  // storage reused next step
}

TEST_F(DebugDrawTest, RectangleQueuesFourEdgesInOrder) {
    DebugDraw::rect(oska::Rect2f(1, 2, 5, 7), kRed);
    const auto& l = DebugDraw::lines();
    ASSERT_EQ(l.size(), 4u);
    // The rectangle is given by two opposite corners, not by a corner and a size. The edges run
    // (1,2), (5,2), (5,7), (1,7) and back to (1,2), each starting where the last one ended.
    const glm::vec2 expected[4][2] = {{{1, 2}, {5, 2}}, {{5, 2}, {5, 7}}, {{5, 7}, {1, 7}}, {{1, 7}, {1, 2}}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l[i].start, expected[i][0]) << "edge " << i;
        EXPECT_EQ(l[i].end, expected[i][1]) << "edge " << i;
        EXPECT_EQ(l[i].color, kRed);
    }
}

TEST_F(DebugDrawTest, CircleChordCountFollowsTheRadius) {
    struct Case {
        float radius;
        std::size_t chords;
    };
    // The counts fit 16 * sqrt(radius) rounded down: radius 2 gives 22.6, so 22, and radius 4
    // gives 32. At 0.001 the result is about 0.5, so nothing is queued, and zero, negative and NaN
    // radii queue nothing either.
    const Case cases[] = {{1.0f, 16}, {4.0f, 32}, {0.001f, 0}, {0.0f, 0}, {-1.0f, 0}, {NAN, 0}, {2.0f, 22}};
    for (const Case& c : cases) {
        DebugDraw::clear();
        DebugDraw::circle(3.0f, -2.0f, c.radius, kRed, kTwoPi);
        EXPECT_EQ(DebugDraw::lines().size(), c.chords) << "radius " << c.radius;
    }
}

TEST_F(DebugDrawTest, FullCircleIsAClosedChainOnTheRadius) {
    const glm::vec2 centre(3.0f, -2.0f);
    // This overload packs the centre into x and y and the radius into z.
    DebugDraw::circle(glm::vec3(centre, 4.0f), kRed, kTwoPi);
    const auto& l = DebugDraw::lines();
    ASSERT_EQ(l.size(), 32u);
    EXPECT_NEAR(l.front().start.x, 7.0f, 1e-5f);  // starts right of the centre
    EXPECT_NEAR(l.front().start.y, -2.0f, 1e-5f);
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (i > 0) {
            // Compared exactly, because even a rounding difference between neighbours would open a
            // gap in the outline. It also lets the radius check below look at end points alone.
            EXPECT_EQ(l[i].start, l[i - 1].end);
        }
        EXPECT_NEAR(glm::length(l[i].end - centre), 4.0f, 1e-3f);
    }
    EXPECT_NEAR(l.back().end.x, 7.0f, 1e-3f);
    EXPECT_NEAR(l.back().end.y, -2.0f, 1e-3f);
    EXPECT_GT(l.front().end.y, -2.0f);  // counter-clockwise: the first chord goes up in y
}

TEST_F(DebugDrawTest, HalfSweepStaysOnThePositiveYSide) {
    // Half the sweep still gives the 16 chords of a full circle of radius 1, so the count depends
    // on the radius and each chord covers half the angle.
    DebugDraw::circle(0.0f, 0.0f, 1.0f, kRed, 3.14159265f);
    const auto& l = DebugDraw::lines();
    ASSERT_EQ(l.size(), 16u);
    for (const DebugDraw::Line& line : l) {
        EXPECT_GE(line.start.y, -1e-5f);
        EXPECT_GE(line.end.y, -1e-5f);
    }
    EXPECT_NEAR(l.back().end.x, -1.0f, 1e-4f);
    EXPECT_NEAR(l.back().end.y, 0.0f, 1e-4f);
}

TEST_F(DebugDrawTest, ViewTestCountsEdgesAsTouching) {
    const oska::Rect2f view(0, 0, 10, 5);
    // Takes the points as start then end and swaps them to suit the record's field order.
    const auto at = [](glm::vec2 a, glm::vec2 b) { return DebugDraw::Line{kRed, b, a}; };
    EXPECT_FALSE(DebugDraw::touchesView(at({-3, 1}, {-1, 2}), view));  // left of the view
    EXPECT_TRUE(DebugDraw::touchesView(at({-3, 1}, {1, 2}), view));    // crosses the left edge
    EXPECT_TRUE(DebugDraw::touchesView(at({1, 2}, {-3, 1}), view));    // either point order
    EXPECT_TRUE(DebugDraw::touchesView(at({-3, 1}, {0, 1}), view));    // ends on the edge
    EXPECT_FALSE(DebugDraw::touchesView(at({11, 1}, {12, 1}), view));  // right
    EXPECT_FALSE(DebugDraw::touchesView(at({1, -2}, {2, -1}), view));  // below
    EXPECT_FALSE(DebugDraw::touchesView(at({1, 6}, {2, 7}), view));    // above
    // Neither end lies inside the view here, so testing the end points alone would wrongly drop
    // the line.
    EXPECT_TRUE(DebugDraw::touchesView(at({-5, -5}, {20, 20}), view)); // spans it
}

TEST_F(DebugDrawTest, RenderRecordsOneLinePassOfTheVisibleLines) {
    oska::Camera camera;
    camera.setPosition(glm::vec3(2.0f, 1.0f, 0.0f));
    const glm::vec2 a = camera.viewToWorld(0, 0);
    const glm::vec2 b = camera.viewToWorld(16, 9);
    // The two view corners are compared instead of assuming which of them is on the left in world
    // space.
    const float left = std::min(a.x, b.x);
    const float midY = (a.y + b.y) * 0.5f;

    DebugDraw::line({left - 3.0f, midY}, {left - 1.0f, midY}, kRed);          // entirely left: dropped
    DebugDraw::line({left - 1.0f, midY}, {left + 1.0f, midY + 0.5f}, kRed);   // crosses the left edge
    DebugDraw::line({left + 1.0f, midY}, {left + 2.0f, midY}, Color(0, 0, 1, 1));
    DebugDraw::render(camera);

    const gfx::RenderPass* pass = debugPass();
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->flags, static_cast<std::uint32_t>(gfx::PASS_CUSTOM_MATERIAL));
    EXPECT_EQ(pass->drawMode, GL_LINES);
    EXPECT_EQ(pass->projection, camera.projectionMatrix());
    EXPECT_EQ(pass->view, camera.viewMatrix());
    ASSERT_FALSE(pass->commands.empty());
    // The framebuffer has to be bound before the first line is recorded, so its command comes
    // first.
    EXPECT_EQ(pass->commands.front().kind, static_cast<std::uint32_t>(gfx::CMD_BIND_FRAMEBUFFER));
    EXPECT_EQ(pass->commands.front().framebuffer.target, 36160u);
    {
        oska::test::AssertCapture asserts;
        EXPECT_EQ(gfx::currentRenderPass(), nullptr);  // the pass was ended
    }

    const auto lines = recordedLines();
    // Three lines were queued and the first was dropped, so index 0 here is the second one queued.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].from[0], left - 1.0f);  // start point first
    EXPECT_FLOAT_EQ(lines[0].to[0], left + 1.0f);
    EXPECT_FLOAT_EQ(lines[0].from[2], 0.0f);
    EXPECT_FLOAT_EQ(lines[1].color[2], 1.0f);
    // The queue is left alone; the engine clears it at the next step.
    EXPECT_EQ(DebugDraw::lines().size(), 3u);
}

TEST_F(DebugDrawTest, InitWithoutAContextMakesTheMaterialAndLogsTheWidth) {
    // Declared before the assets that use it, so it is destroyed after them.
    oska::MallocAllocator allocator;
    oska::Assets assets(&allocator);
    oska::test::LogCapture log;
    DebugDraw::init(&allocator, assets);
    ASSERT_TRUE(DebugDraw::material().isLoaded());
    EXPECT_STREQ(DebugDraw::material().name(), "DebugDraw_material");
    EXPECT_EQ(DebugDraw::material()->shader, oska::COLORED);
    EXPECT_EQ(DebugDraw::material()->blendMode, oska::NONE);
    EXPECT_TRUE(log.contains("Initializing the Debug Drawer"));
    EXPECT_TRUE(log.contains("Setting the Line width to [2.000000] pixels."));

    // The pass takes the debug material as its own.
    DebugDraw::render(oska::Camera());
    ASSERT_NE(debugPass(), nullptr);
    ASSERT_EQ(debugPass()->materials.size(), 1u);
    EXPECT_EQ(debugPass()->materials[0], DebugDraw::material());
    // The recorded pass lists the material too, so the frame is dropped before shutdown(); the
    // last check needs every handle to be gone.
    gfx::beginFrame();

    DebugDraw::shutdown();
    EXPECT_FALSE(DebugDraw::material().isLoaded());
    EXPECT_EQ(assets.findEntry("DebugDraw_material")->kind(), 0u);  // the last handle went
}
