// The drawing context records commands without a GL context: the tests read
// the recorded passes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/memory/oska_allocator.h"
#include "support/oska_test_support.h"

namespace gfx = oska::gfx;
using oska::Color;
using oska::Graphics;

namespace {

// Runs each test on its own Graphics with no engine behind it, then reads back what the drawing
// calls left in the pass list of gfx. That list is shared by the whole process, so the set-up
// empties it and the tests call beginFrame again whenever they want to index or count from zero.
// Assertion reports are caught in asserts, which lets a test provoke a refused call and then
// compare its message.
class GraphicsContextTest : public ::testing::Test {
protected:
    // beginFrame empties the recorded passes and endRenderPass leaves none current, so pass(0) is
    // the first block the test itself opens. The materials must exist before any coloured begin,
    // which otherwise returns false and records nothing.
    void SetUp() override {
        gfx::beginFrame();
        gfx::endRenderPass();
        graphics.createMaterials();
    }
    void TearDown() override {
        gfx::beginFrame();
        gfx::endRenderPass();
        // The printer pointer is static and so outlives the test. A test that installs a local
        // printer relies on this reset, or the next print would reach a destroyed object.
        Graphics::setTextPrinter(nullptr);
    }

    // at() throws for a pass that was never opened, so a missing begin fails the test instead of
    // reading past the list.
    const gfx::RenderPass& pass(std::size_t i = 0) { return gfx::renderPasses().at(i); }
    // Corner k of quad command i of the first pass.
    glm::vec2 corner(std::size_t i, int k) {
        const auto& q = pass().commands.at(i).quad;
        return glm::vec2(q.positions[k][0], q.positions[k][1]);
    }
    // Looks at the first pass only. Each comparison adds 0 or 1.
    std::size_t count(std::uint32_t kind) {
        std::size_t n = 0;
        for (const auto& c : pass().commands) n += c.kind == kind;
        return n;
    }
    // Every recorded position is finite and every quad and triangle is wound
    // clockwise on screen (the context's passes cull the other side).
    void expectSoundGeometry() {
        // Covers the first pass only, so a test that starts a new frame has to call this before
        // beginFrame as well as at its end.
        for (const auto& c : pass().commands) {
            if (c.kind == gfx::CMD_QUAD) {
                const auto& p = c.quad.positions;
                for (int k = 0; k < 4; ++k) {
                    EXPECT_TRUE(std::isfinite(p[k][0]) && std::isfinite(p[k][1]) && std::isfinite(p[k][2]));
                }
                // The cross product of the edges from corner 0 to corners 1 and 2, twice the
                // signed area of that half of the quad. For the rectangle (1, 1) to (3, 2) it is 2
                // * 1 - 0 * 2 = 2. With y pointing down, positive means clockwise. Zero is
                // accepted because a collapsed quad has no winding.
                const float turn = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
                EXPECT_GE(turn, 0.0f);
            } else if (c.kind == gfx::CMD_TRIANGLE) {
                const auto& p = c.triangle.positions;
                const float turn = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
                // Also catches NaN in x or y, since a comparison with NaN is false.
                EXPECT_GE(turn, 0.0f);
            }
        }
    }

    Graphics graphics;
    oska::test::AssertCapture asserts;
};

// The tolerance is absolute and applies to each component, which suits the small coordinates used
// here but would be too tight for large ones.
void expectNear(glm::vec2 a, glm::vec2 b) {
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
}

}  // namespace

TEST_F(GraphicsContextTest, BeginOpensAPassPerBlockAndRefusesUnloadedMaterials) {
    ASSERT_TRUE(graphics.colorMaterial().isLoaded());
    EXPECT_EQ(graphics.colorMaterial().entry()->name, "Gfx::color material");
    EXPECT_EQ(graphics.colorMaterial()->shader, oska::COLORED);
    EXPECT_EQ(graphics.colorArcMaterial().entry()->name, "Gfx::color arc material");
    EXPECT_EQ(graphics.colorArcMaterial()->shader, oska::COLORED_ARC);
    EXPECT_EQ(graphics.colorArcMaterial()->blendMode, oska::ALPHA_BLENDING);

    // Every successful begin adds a pass of its own, even with the same material as the block
    // before.
    EXPECT_TRUE(graphics.beginColored(Graphics::FILL, Color(1, 0, 0, 1)));
    graphics.end();
    EXPECT_TRUE(graphics.begin(Graphics::FILL | Graphics::SCISSOR, graphics.colorArcMaterial()));
    EXPECT_EQ(graphics.flags(), Graphics::FILL | Graphics::SCISSOR);
    graphics.end();
    ASSERT_EQ(gfx::renderPasses().size(), 2u);
    EXPECT_EQ(pass(0).name, Graphics::kPassName);
    EXPECT_STREQ(pass(0).name, "Gfx_RP_Internal");
    EXPECT_EQ(pass(0).flags, 0x4u);
    // 0x24 is the 0x4 of the plain FILL pass plus 0x20, so SCISSOR reaches the recorded pass
    // without disturbing the fill bit.
    EXPECT_EQ(pass(1).flags, 0x24u);
    EXPECT_EQ(pass(0).projection, gfx::defaultPassProjection());

    // A failed begin opens nothing and the block records nothing, not even
    // into a pass someone else left current.
    gfx::beginRenderPass("other", 0);
    // An empty handle counts as not loaded. The pass "other" is still current at this point, so
    // the drawRect that follows would land in it if drawing only checked for a current pass and
    // ignored the failed begin.
    EXPECT_FALSE(graphics.begin(Graphics::FILL, oska::AssetHandle<oska::RenderMaterial2>()));
    graphics.drawRect(oska::Rect2f(0, 0, 1, 1));
    ASSERT_EQ(gfx::renderPasses().size(), 3u);
    EXPECT_TRUE(pass(2).commands.empty());
    // The next successful begin records again.
    EXPECT_TRUE(graphics.beginColored(Graphics::FILL, Color()));
    graphics.drawRect(oska::Rect2f(0, 0, 1, 1));
    // One command and not five: without OUTLINE the rectangle is only its fill quad.
    EXPECT_EQ(pass(3).commands.size(), 1u);

    // Without its materials the coloured begin fails but still sets the colour.
    Graphics bare;
    EXPECT_FALSE(bare.beginColored(Graphics::FILL, Color(0, 1, 0, 1)));
    EXPECT_EQ(bare.cornerColors()[2], Color(0, 1, 0, 1));
    // The two first blocks, "other" and the block after it make four; the begin on bare added
    // none. Refusals are told by the return value alone, so no assertion was raised either.
    EXPECT_EQ(gfx::renderPasses().size(), 4u);
    EXPECT_TRUE(asserts.entries().empty());
}

TEST_F(GraphicsContextTest, PenColoursAndGradients) {
    // Corners run top left, top right, bottom right, bottom left. A horizontal gradient therefore
    // gives the first colour to corners 0 and 3 and the second to 1 and 2, while a vertical one
    // splits them into 0, 1 and 2, 3.
    const Color a(1, 0, 0, 1), b(0, 0, 1, 1);
    graphics.setHorizontalGradient(a, b);
    EXPECT_EQ(graphics.cornerColors()[0], a);
    EXPECT_EQ(graphics.cornerColors()[1], b);
    EXPECT_EQ(graphics.cornerColors()[2], b);
    EXPECT_EQ(graphics.cornerColors()[3], a);
    graphics.setVerticalGradient(a, b);
    EXPECT_EQ(graphics.cornerColors()[1], a);
    EXPECT_EQ(graphics.cornerColors()[2], b);

    graphics.setUVRect(glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
    // beginColored sets the pen colour of the corners, so a gradient has to be set after it or it
    // would be overwritten. The UV rectangle set before it is kept.
    graphics.beginColored(Graphics::FILL, Color(1, 1, 1, 1));
    graphics.setHorizontalGradient(a, b);
    graphics.drawRect(oska::Rect2f(0, 0, 2, 1));
    const auto& q = pass().commands.at(0).quad;
    EXPECT_EQ(q.uvs[0][0], 0.25f);
    EXPECT_EQ(q.uvs[2][1], 1.0f);
    EXPECT_EQ(q.colors[1][2], 1.0f);  // corner 1 blue
    EXPECT_EQ(q.colors[3][0], 1.0f);  // corner 3 red
}

TEST_F(GraphicsContextTest, ThickLinesFollowTheirAlignment) {
    struct Case {
        std::int32_t alignment;
        glm::vec2 corners[4];
    };
    // For a line from (0, 0) to (1, 0) of thickness 0.05, alignment 0 puts half the thickness,
    // 0.025, on either side, and alignment 2 puts all of it on the negative y side.
    const Case cases[] = {
        {0, {{0, 0.025f}, {0, -0.025f}, {1, -0.025f}, {1, 0.025f}}},
        {2, {{0, 0}, {0, -0.05f}, {1, -0.05f}, {1, 0}}},
    };
    graphics.beginColored(Graphics::FILL, Color());
    for (std::size_t i = 0; i < 2; ++i) {
        graphics.setLineStyle({0.05f, Color(0, 1, 0, 1), cases[i].alignment});
        graphics.drawLine(glm::vec3(0, 0, 0), glm::vec3(1, 0, 0));
        // The lines share one pass, so line i is command i. The check must stop the test here,
        // since corner(i, k) reads that command next.
        ASSERT_EQ(pass().commands.size(), i + 1);
        for (int k = 0; k < 4; ++k) expectNear(corner(i, k), cases[i].corners[k]);
        EXPECT_EQ(pass().commands[i].quad.colors[0][1], 1.0f);  // the line colour
    }
    // Alignment 1 lies on the other side (recorded clockwise all the same).
    graphics.setLineStyle({0.05f, Color(), 1});
    graphics.drawLine(glm::vec3(0, 0, 0), glm::vec3(1, 0, 0));
    ASSERT_EQ(pass().commands.size(), 3u);
    // Only the y range is compared, 0 to 0.05, because keeping the quad clockwise on this side
    // changes which corner comes first.
    for (int k = 0; k < 4; ++k) {
        EXPECT_GE(corner(2, k).y, 0.0f);
        EXPECT_LE(corner(2, k).y, 0.05f + 1e-6f);
    }
    // The thickness is applied before the matrix: it scales with it.
    graphics.setLineStyle({0.05f, Color(), 0});
    graphics.pushMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(2, 2, 1)), true);
    graphics.drawLine(glm::vec3(0, 0, 0), glm::vec3(1, 0, 0));
    // Half the thickness, 0.025, doubled by the scale of 2 gives 0.05.
    expectNear(corner(3, 0), {0, 0.05f});
    graphics.popMatrix();

    // Degenerate, unknown-alignment and non-finite lines record nothing.
    graphics.drawLine(glm::vec3(2, 2, 0), glm::vec3(2, 2, 0));
    graphics.drawLine(glm::vec3(NAN, 0, 0), glm::vec3(1, 0, 0));
    graphics.setLineStyle({0.05f, Color(), 7});
    graphics.drawLine(glm::vec3(0, 0, 0), glm::vec3(1, 0, 0));
    // Still the two aligned lines, the alignment 1 line and the scaled one: none of the three bad
    // lines added a command.
    EXPECT_EQ(pass().commands.size(), 4u);
    expectSoundGeometry();
}

TEST_F(GraphicsContextTest, RectangleFillAndOutline) {
    graphics.beginColored(Graphics::FILL | Graphics::OUTLINE, Color());
    graphics.drawRect(oska::Rect2f(1, 1, 3, 2));
    // The order matters to the checks below: command 0 is the fill, 1 the top edge and 2 the right
    // edge.
    ASSERT_EQ(pass().commands.size(), 5u);  // one quad and four lines
    expectNear(corner(0, 0), {1, 1});
    expectNear(corner(0, 2), {3, 2});
    // Top edge: extended by half the thickness past both corners.
    float minX = 10, maxX = -10, minY = 10, maxY = -10;
    for (int k = 0; k < 4; ++k) {
        minX = std::min(minX, corner(1, k).x);
        maxX = std::max(maxX, corner(1, k).x);
    }
    // Half the default thickness of 0.05 is 0.025, so the edge runs from 1 - 0.025 to 3 + 0.025.
    // The right edge gives up the same 0.025 at each end, which leaves the corner squares to the
    // horizontal edges instead of drawing them twice.
    EXPECT_NEAR(minX, 0.975f, 1e-6f);
    EXPECT_NEAR(maxX, 3.025f, 1e-6f);
    // Right edge: shortened by half the thickness at both ends.
    for (int k = 0; k < 4; ++k) {
        minY = std::min(minY, corner(2, k).y);
        maxY = std::max(maxY, corner(2, k).y);
    }
    EXPECT_NEAR(minY, 1.025f, 1e-6f);
    EXPECT_NEAR(maxY, 1.975f, 1e-6f);

    // A rectangle of width 0 records no NaN corners.
    graphics.drawRect(oska::Rect2f(5, 1, 5, 2));
    expectSoundGeometry();
}

TEST_F(GraphicsContextTest, ArcSegmentsFollowTheRadius) {
    struct Case {
        float radius;
        std::size_t triangles;
    };
    // The counts fit 30 times the square root of the radius: 30 * 0.5 = 15 for 0.25, and 0.3 for
    // 1e-4, too little for a triangle. The radius 1e12 would ask for 30 million and is held at
    // 4096, so a huge radius cannot flood the pass. Zero, negative and non-finite radii draw
    // nothing.
    const Case cases[] = {{1.0f, 30}, {0.25f, 15}, {0.0f, 0}, {-1.0f, 0}, {NAN, 0}, {INFINITY, 0}, {1e-4f, 0}, {1e12f, 4096}};
    for (const Case& c : cases) {
        gfx::beginFrame();
        graphics.beginColoredArc(Graphics::FILL, Color());
        graphics.drawCircle({4, 4, c.radius});
        EXPECT_EQ(count(gfx::CMD_TRIANGLE), c.triangles) << c.radius;
    }
    // The fan's texture coordinates carry the transformed positions.
    gfx::beginFrame();
    graphics.beginColoredArc(Graphics::FILL, Color());
    graphics.transform(glm::vec3(1, 0, 0));
    graphics.drawCircle({4, 4, 1});
    // Vertex 0 is the centre, (4, 4) moved by 1 to (5, 4). Vertex 1 is the rim point at angle 0,
    // one radius further at x = 6.
    const auto& t = pass().commands[0].triangle;
    EXPECT_EQ(t.uvs[0][0], 5.0f);
    EXPECT_EQ(t.uvs[0][1], 4.0f);
    EXPECT_NEAR(t.positions[1][0], 6.0f, 1e-5f);
    expectSoundGeometry();

    // An outlined half arc: the radius, the arc and the closing radius.
    gfx::beginFrame();
    graphics.beginColoredArc(Graphics::OUTLINE, Color());
    graphics.drawArc({0, 0, 1}, 0.0f, 3.14159265f);
    EXPECT_EQ(count(gfx::CMD_TRIANGLE), 0u);
    // 30 arc segments and two radii. The half arc has as many segments as a full circle of the
    // same radius, so the count follows the radius and not the sweep.
    EXPECT_EQ(count(gfx::CMD_QUAD), 32u);  // 30 + 2 points, closed
    expectSoundGeometry();
    // A full circle outline is a ring of 30 segments.
    gfx::beginFrame();
    graphics.beginColoredArc(Graphics::OUTLINE, Color());
    graphics.drawCircle({0, 0, 1});
    EXPECT_EQ(count(gfx::CMD_QUAD), 30u);
    expectSoundGeometry();
}

TEST_F(GraphicsContextTest, MatrixStackComposesAndKeepsItsBase) {
    graphics.pushMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)), true);
    // rotate multiplies from the left, so it acts after what is already on the top: the origin
    // first moves to (1, 0), then a quarter turn takes it to (0, 1). The other order would leave
    // it at (1, 0).
    graphics.rotate(1.5707964f);
    const glm::vec4 p = graphics.topMatrix() * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    graphics.duplicateTop();
    // The base, the pushed matrix and its copy. rotate changed the top in place and added no
    // level.
    EXPECT_EQ(graphics.matrixDepth(), 3u);
    graphics.pushMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0, 2, 0)), false);  // top × M
    // Passing false makes the new matrix act first: the origin goes to (0, 2), the older
    // translation makes it (1, 2) and the quarter turn (-2, 1).
    const glm::vec4 q = graphics.topMatrix() * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(q.x, -2.0f, 1e-6f);
    EXPECT_NEAR(q.y, 1.0f, 1e-6f);
    graphics.pushIdentity();
    graphics.rotateDegrees(90.0f);
    graphics.scale(glm::vec3(2, 3, 1));
    // Rotation first, then scale: (1, 0) turns to (0, 1) and is stretched by the y factor to (0,
    // 3). Scaling first would give (0, 2).
    const glm::vec4 r = graphics.topMatrix() * glm::vec4(1, 0, 0, 1);
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 3.0f, 1e-6f);
    // Matches the two pushMatrix calls, duplicateTop and pushIdentity, which leaves the base alone
    // on the stack.
    for (int i = 0; i < 4; ++i) graphics.popMatrix();
    EXPECT_EQ(graphics.matrixDepth(), 1u);
    EXPECT_TRUE(asserts.entries().empty());

    graphics.popMatrix();  // the base stays
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "You are doing an extra pop.");
    EXPECT_EQ(graphics.matrixDepth(), 1u);
    EXPECT_EQ(graphics.topMatrix(), glm::mat4(1.0f));
    // Drawing must still work after the refused pop, with the identity base leaving the line's
    // coordinates as they were given.
    graphics.beginColored(Graphics::FILL, Color());
    graphics.setLineStyle({0.05f, Color(), 2});
    graphics.drawLine(glm::vec3(0, 0, 0), glm::vec3(1, 0, 0));
    expectNear(corner(0, 1), {0, -0.05f});
}

TEST_F(GraphicsContextTest, PolylinesTrianglesAndTheUnimplementedEllipse) {
    graphics.beginColored(Graphics::FILL | Graphics::OUTLINE, Color());
    // A polyline of fewer than two points has no segment. It is reported and skipped, and the open
    // pass stays empty.
    graphics.drawPolyline({glm::vec3(0, 0, 0)}, false);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "The set of points must be at least two");
    graphics.drawEllipse(glm::vec2(1, 1), glm::vec2(1, 2));
    ASSERT_EQ(asserts.entries().size(), 2u);
    EXPECT_EQ(asserts.entries()[1].message, "Graphics::drawEllipse is not implemented yet");
    EXPECT_TRUE(pass().commands.empty());

    // Four points, closed: four segments.
    graphics.drawPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true);
    EXPECT_EQ(count(gfx::CMD_QUAD), 4u);
    // Three points: two quads meeting at the mitre of the corner.
    gfx::beginFrame();
    graphics.beginColored(Graphics::OUTLINE, Color());
    // Half the thickness is 0.05, so the outer sides y = -0.05 and x = 1.05 of the two segments
    // cross at (1.05, -0.05), and the inner ones at (0.95, 0.05).
    graphics.setLineStyle({0.1f, Color(), 0});
    graphics.drawPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true);
    ASSERT_EQ(count(gfx::CMD_QUAD), 2u);
    std::vector<glm::vec2> first, second;
    for (int k = 0; k < 4; ++k) {
        first.push_back(corner(0, k));
        second.push_back(corner(1, k));
    }
    // The outer mitre point (1.05, -0.05) and the inner one (0.95, 0.05) are shared.
    for (const glm::vec2 m : {glm::vec2(1.05f, -0.05f), glm::vec2(0.95f, 0.05f)}) {
        // Searches all four corners by distance, so the check does not depend on the corner at
        // which each quad starts.
        auto near = [&](glm::vec2 v) { return glm::length(v - m) < 1e-5f; };
        EXPECT_TRUE(std::any_of(first.begin(), first.end(), near));
        EXPECT_TRUE(std::any_of(second.begin(), second.end(), near));
    }
    // Straight, reversed and repeated middles stay finite.
    graphics.drawPolyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false);
    // The line doubles back, so the normals of its two segments cancel and a mitre built from
    // their sum would have no direction. The next call has a first segment of length 0, which has
    // no normal at all.
    graphics.drawPolyline({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, false);
    graphics.drawPolyline({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, false);
    expectSoundGeometry();

    // Triangles through the stack, with fill and outline.
    gfx::beginFrame();
    graphics.beginColored(Graphics::FILL | Graphics::OUTLINE, Color());
    graphics.transform(glm::vec3(1, 1, 0));
    oska::Vertex v[3];
    v[0].position = glm::vec4(0, 0, 0, 1);
    v[1].position = glm::vec4(1, 0, 0, 1);
    v[2].position = glm::vec4(0, 1, 0, 1);
    v[1].color = glm::vec4(0, 1, 0, 1);
    // The second argument counts triangles, not vertices: 1 takes three entries of v, and 0 in the
    // next call must record neither fill nor outline.
    graphics.drawTriangles(v, 1);
    graphics.drawTriangles(v, 0);
    ASSERT_EQ(count(gfx::CMD_TRIANGLE), 1u);
    EXPECT_EQ(count(gfx::CMD_QUAD), 3u);
    // Vertex 1 at x = 1 is moved by the transform to 2. The fill is recorded ahead of its three
    // outline quads, so it is command 0.
    EXPECT_EQ(pass().commands[0].triangle.positions[1][0], 2.0f);
    EXPECT_EQ(pass().commands[0].triangle.colors[1][1], 1.0f);
    expectSoundGeometry();
}

namespace {

// Keeps the arguments of the last call and a copy of each text. The text is copied because the
// pointer it receives leads into the scratch arena, and it is copied by the given length, so a
// wrong length would show in the comparison.
struct FakePrinter : oska::TextPrinter {
    std::vector<std::string> texts;
    // Starts as all zeros, which no matrix on the stack equals here, so the later comparison
    // cannot pass unless print was called.
    glm::mat4 transform{0.0f};
    glm::vec3 boxPosition{0.0f};
    float boxSize = 0.0f;
    Color boxColor;
    void print(oska::TextRenderRequest&, const glm::mat4& t, const char* text, std::uint64_t length) override {
        transform = t;
        texts.emplace_back(text, length);
    }
    void printInBox(const glm::vec3& position, float size, const Color& color, const char* text,
                    std::uint64_t length) override {
        boxPosition = position;
        boxSize = size;
        boxColor = color;
        texts.emplace_back(text, length);
    }
};

}  // namespace

TEST_F(GraphicsContextTest, PrintFormatsIntoScratchAndHandsTheTextOn) {
    alignas(16) static unsigned char arena[256];
    oska::LinearAllocator scratch(arena, sizeof(arena));
    graphics.setScratchAllocator(&scratch);
    FakePrinter printer;
    auto& request = *reinterpret_cast<oska::TextRenderRequest*>(arena + 200);  // opaque here

    EXPECT_EQ(graphics.print(request, "%s", "lost"), 0);  // no text system: nothing
    Graphics::setTextPrinter(&printer);
    graphics.beginColored(Graphics::FILL, Color(0.5f, 0.5f, 0.5f, 1));
    graphics.transform(glm::vec3(2, 0, 0));
    // The return value is 0 here as well as for dropped text, so only the printer's list shows
    // what was handed on.
    EXPECT_EQ(graphics.print(request, "x=%d", 3), 0);
    EXPECT_EQ(graphics.print(request, "%s", ""), 0);  // empty: nothing queued
    ASSERT_EQ(printer.texts.size(), 1u);
    EXPECT_EQ(printer.texts[0], "x=3");
    EXPECT_EQ(printer.transform, graphics.topMatrix());
    // The text sits at the very start of the arena, which also shows that the dropped "lost" left
    // no space in use.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(arena)), "x=3");  // lives in the scratch arena

    graphics.printInBox(glm::vec2(1, 1), glm::vec2(0.85f, 0.5f), 0, "Screen Space(%f, %f)", 1.0, 2.0);
    ASSERT_EQ(printer.texts.size(), 2u);
    // The box position goes through the top matrix, (1, 1) moved by 2 to (3, 1), while the size
    // passed on is the x component, 0.85, unscaled. The colour is the pen's.
    EXPECT_EQ(printer.boxPosition, glm::vec3(3, 1, 0));
    EXPECT_EQ(printer.boxSize, 0.85f);
    EXPECT_EQ(printer.boxColor, Color(0.5f, 0.5f, 0.5f, 1));

    // A full arena skips the text (reported) instead of writing through null.
    graphics.print(request, "%0300d", 1);
    // "%0300d" produces 300 digits, more than the 256 bytes of the whole arena, so the count stays
    // at 2.
    EXPECT_EQ(printer.texts.size(), 2u);
}

// Repeats the fixture's frame reset by hand, because it needs a Graphics tied to an engine: its
// materials are then registered in the engine's asset manager, and begin takes the camera of the
// engine's current area.
TEST(GraphicsContextEngine, MaterialsComeFromTheAssetManagerAndBlocksTakeTheAreaCamera) {
    oska::Engine engine(0, nullptr);
    gfx::beginFrame();
    gfx::endRenderPass();
    {
        Graphics graphics(&engine);
        graphics.createMaterials();
        for (const char* name : {"Gfx::color material", "Gfx::color arc material"}) {
            const oska::AssetEntry* entry = engine.assets().findEntry(name);
            ASSERT_NE(entry, nullptr) << name;
            EXPECT_EQ(entry->path, oska::kInternalAssetPath);
            // The one reference is the handle held by graphics; releaseMaterials brings it to 0 at
            // the end.
            EXPECT_EQ(entry->count(), 1u);
        }
        EXPECT_EQ(graphics.colorArcMaterial().entry(), engine.assets().findEntry("Gfx::color arc material"));

        // Without an area the pass keeps the view projection.
        graphics.beginColored(Graphics::FILL, Color());
        EXPECT_EQ(gfx::renderPasses().back().projection, gfx::defaultPassProjection());
        auto area = engine.assets().createArea("drawing area");
        area->camera.setPosition(glm::vec3(3, 2, 0));
        engine.setArea(area.get());
        graphics.beginColored(Graphics::FILL, Color());
        // The camera is read when the block begins, so the area has to be set and its camera
        // placed before this begin. back() picks the newest pass, as the earlier ones stay in the
        // list.
        EXPECT_EQ(gfx::renderPasses().back().view, area->camera.viewMatrix());
        EXPECT_EQ(gfx::renderPasses().back().projection, area->camera.projectionMatrix());
        // The area is still set, so the identity view comes from NO_CAMERA alone.
        graphics.beginColored(Graphics::FILL | Graphics::NO_CAMERA, Color());
        EXPECT_EQ(gfx::renderPasses().back().view, glm::mat4(1.0f));

        // Printed text goes to the engine's per-step arena.
        struct Printer : oska::TextPrinter {
            const char* text = nullptr;
            // Keeps the bare pointer on purpose: the test asks whether the step allocator owns
            // that address, which a copy could not answer.
            void print(oska::TextRenderRequest&, const glm::mat4&, const char* t, std::uint64_t) override { text = t; }
            void printInBox(const glm::vec3&, float, const Color&, const char*, std::uint64_t) override {}
        } printer;
        Graphics::setTextPrinter(&printer);
        alignas(8) unsigned char opaque[8] = {};
        graphics.print(*reinterpret_cast<oska::TextRenderRequest*>(opaque), "%d", 42);
        // The printer is local to this block and no TearDown runs for a plain TEST, so the static
        // pointer must be cleared here.
        Graphics::setTextPrinter(nullptr);
        ASSERT_NE(printer.text, nullptr);
        EXPECT_STREQ(printer.text, "42");
        EXPECT_TRUE(engine.stepAllocator().owns(printer.text));

        // Undoes the set-up in order: the engine lets go of the area before the local handle to it
        // ends, and the recorded passes are dropped before the materials they were drawn with.
        engine.setArea(nullptr);
        gfx::beginFrame();
        gfx::endRenderPass();
        graphics.releaseMaterials();
        // The entry can still be found with a count of 0, so releasing the last handle does not
        // remove its record.
        EXPECT_EQ(engine.assets().findEntry("Gfx::color material")->count(), 0u);
    }
}
