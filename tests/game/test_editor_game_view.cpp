/*
 * Checks where the game view puts its 16:9 image, when the camera is resized to fit it, and which
 * overlay lines are drawn over the area. The geometry helpers are called directly with plain
 * numbers. The overlay tests empty DebugDraw's shared line list, draw once, then count or measure
 * the lines by colour. The last two tests run whole ImGui frames of the editor and read the result
 * back from the "Game View" window and the area's camera, whose window size follows the image.
 */
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/debug/oska_debug_draw.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/editor/oska_editor_game_view.h"
#include "game/editor/oska_editor_state.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

using EditorGameView = EditorFixture;

// Compares channels exactly, with no tolerance, so a colour looked for in a test must be written
// with the same values the drawing uses.
bool sameColor(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// The region is h high and starts at cursorY, so the bars are measured from there. For 1200 x 900
// at cursor 20, the 16:9 image is 1200 x 675 and leaves 225 pixels, about 112 above and 112 below.
// The tolerance of 1 absorbs rounding to whole pixels. The 1920 x 1080 passed in gives the shape;
// the size comes from the region.
TEST_F(EditorGameView, TheImageIsLetterboxedInsideTheRegionBelowTheCursorLine) {
    struct Case {
        float w, h, cursorY;
        int width, height;
    };
    const Case cases[] = {
        {1600.0f, 900.0f, 0.0f, 1600, 900},   // exactly 16:9: no bars
        {1200.0f, 900.0f, 20.0f, 1200, 675},  // 4:3: bars above and below
        {2000.0f, 900.0f, 0.0f, 1600, 900},   // wide: bars left and right
    };
    for (const Case& c : cases) {
        const Rect2i r = editor::gameViewImageRect(c.w, c.h, c.cursorY, 1920, 1080);
        EXPECT_NEAR(r.x1 - r.x0, c.width, 1) << c.w << "x" << c.h;
        EXPECT_NEAR(r.y1 - r.y0, c.height, 1) << c.w << "x" << c.h;
        // The bars on the two sides are equal.
        EXPECT_NEAR(r.x0, static_cast<int>(c.w) - r.x1, 1);
        EXPECT_NEAR(r.y0 - c.cursorY, c.h + c.cursorY - r.y1, 1);
    }
}

TEST_F(EditorGameView, TheCameraFollowsTheImageSizeOrAViewShownAgain) {
    area->camera.setWindowSize(1200, 675);
    // 1200 x 675 again, only moved down by 10: the image's place in the window is no reason to
    // resize, its size is.
    const Rect2i same{0, 10, 1200, 685};
    EXPECT_FALSE(editor::gameViewNeedsResize(area->camera, same, true));
    // The last argument tells whether the view was already showing; false asks for a resize even
    // though the size matches.
    EXPECT_TRUE(editor::gameViewNeedsResize(area->camera, same, false));
    EXPECT_TRUE(editor::gameViewNeedsResize(area->camera, Rect2i{0, 0, 1199, 675}, true));
    EXPECT_TRUE(editor::gameViewNeedsResize(area->camera, Rect2i{0, 0, 1200, 676}, true));
}

TEST_F(EditorGameView, TheTileGridSitsOnEvenCoordinatesAndCoversTheView) {
    area->camera.setWindowSize(1600, 900);
    for (const glm::vec3 position : {glm::vec3(0.0f), glm::vec3(3.3f, -7.1f, 0.0f), glm::vec3(-11.5f, 5.9f, 0.0f)}) {
        area->camera.setPosition(position);
        // Opposite corners of the view, which is 16 x 9 units. Which one has the smaller world y
        // is not assumed, hence the min and max below.
        const glm::vec2 a = area->camera.viewToWorld(0.0f, 0.0f);
        const glm::vec2 b = area->camera.viewToWorld(16.0f, 9.0f);
        const auto lines = editor::tileGridLines(area->camera);
        ASSERT_FALSE(lines.empty());
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const auto& [from, to] : lines) {
            for (const glm::vec2 p : {from, to}) {
                // Even whole numbers of this size are exact in a float, so the remainder can be
                // compared with zero without a tolerance.
                EXPECT_EQ(std::fmod(std::fabs(p.x), 2.0f), 0.0f);
                EXPECT_EQ(std::fmod(std::fabs(p.y), 2.0f), 0.0f);
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
        }
        EXPECT_LE(minX, std::min(a.x, b.x));
        // Strictly beyond the view on the high side, while the low side may lie right on its edge.
        EXPECT_GT(maxX, std::max(a.x, b.x));
        EXPECT_LE(minY, std::min(a.y, b.y));
        EXPECT_GT(maxY, std::max(a.y, b.y));
    }
}

TEST_F(EditorGameView, ColliderOutlinesForACircleAndAPolygon) {
    Entity* ball = make("ball", 1.0f, 2.0f);
    ball->addComponent<RigidBodyComponent>()->position = glm::vec2(1.0f, 2.0f);
    ball->addComponent<ColliderComponent>(ColliderType::Circle)->circle_radius = 1.0f;
    // The line list is shared, so it is emptied before each drawing; otherwise lines of an earlier
    // one would be measured too.
    DebugDraw::clear();
    editor::drawColliderOutline(*ball);
    // Without this an outline that drew nothing would pass, as the loop below would check no line.
    ASSERT_FALSE(DebugDraw::lines().empty());
    for (const DebugDraw::Line& line : DebugDraw::lines()) {
        EXPECT_TRUE(sameColor(line.color, Color(1.0f, 0.0f, 0.0f, 1.0f)));
        EXPECT_NEAR(glm::length(line.start - glm::vec2(1.0f, 2.0f)), 1.0f, 1e-4f);
    }

    Entity* box = make("box");
    box->addComponent<RigidBodyComponent>()->position = glm::vec2(0.0f);
    ColliderComponent* collider = box->addComponent<ColliderComponent>(ColliderType::Polygon);
    ASSERT_TRUE(collider->setPolygon(std::vector<glm::vec2>{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
    DebugDraw::clear();
    editor::drawColliderOutline(*box);
    int edges = 0, normals = 0;
    for (const DebugDraw::Line& line : DebugDraw::lines()) {
        // Green lines are the polygon's edges and yellow ones its normals, one of each per side of
        // the square.
        if (sameColor(line.color, Color(0.0f, 1.0f, 0.0f, 1.0f))) ++edges;
        if (sameColor(line.color, Color(1.0f, 1.0f, 0.0f, 1.0f))) ++normals;
    }
    EXPECT_EQ(edges, 4) << "three edges and the closing one";
    EXPECT_EQ(normals, 4);

    // A vertex count above the list's length reads only what the list holds.
    collider->vertexCount = 40;
    DebugDraw::clear();
    editor::drawColliderOutline(*box);
    // Twelve lines over all colours, three for each of the four vertices held; going by the count
    // of 40 would make it 120.
    EXPECT_EQ(DebugDraw::lines().size(), 12u);

    // Without a rigid body nothing is drawn.
    Entity* loose = make("loose");
    loose->addComponent<ColliderComponent>(ColliderType::Circle);
    DebugDraw::clear();
    editor::drawColliderOutline(*loose);
    EXPECT_TRUE(DebugDraw::lines().empty());
    DebugDraw::clear();
}

TEST_F(EditorGameView, TheOverlaysFollowTheDebugDrawFlags) {
    area->bounds = Rect2f{-5.0f, -5.0f, 5.0f, 5.0f};
    area->camera.setWindowSize(1600, 900);
    // The flags are static and outlive this test, so they are kept here and put back at the end.
    const std::uint32_t saved = editor::Editor::debugDrawFlags();
    auto count = [](const Color& color) {
        int n = 0;
        for (const DebugDraw::Line& line : DebugDraw::lines()) n += sameColor(line.color, color) ? 1 : 0;
        return n;
    };
    // The bounds' red is 2.0, so the exact comparison never mixes it up with the 1.0 red of a
    // circle collider's outline.
    const Color boundsColor(2.0f, 0.0f, 0.0f, 1.0f), gridColor(0.3f, 0.2f, 0.4f, 1.0f);

    editor::Editor::setDebugDraw(0xFFFFFFFFu, false);
    DebugDraw::clear();
    editor::updateGameView(ed());
    EXPECT_EQ(count(boundsColor), 0);
    EXPECT_EQ(count(gridColor), 0);

    editor::Editor::setDebugDraw(editor::Editor::SCENE_BOUNDS | editor::Editor::TILE_MAP_GRID, true);
    DebugDraw::clear();
    editor::updateGameView(ed());
    // One line for each side of the bounds rectangle.
    EXPECT_EQ(count(boundsColor), 4);
    EXPECT_EQ(count(gridColor), static_cast<int>(editor::tileGridLines(area->camera).size()));

    // Without an edited area nothing of the area is drawn.
    editor::setEditedSpace(ed(), nullptr);
    // Both flags are still on here, so the missing lines are due to the missing area alone.
    DebugDraw::clear();
    editor::updateGameView(ed());
    EXPECT_EQ(count(boundsColor), 0);
    EXPECT_EQ(count(gridColor), 0);

    DebugDraw::clear();
    // setDebugDraw switches the given bits on or off and leaves the others, so restoring means
    // clearing every bit before setting the saved ones.
    editor::Editor::setDebugDraw(0xFFFFFFFFu, false);
    editor::Editor::setDebugDraw(saved, true);
}

TEST_F(EditorGameView, TheWindowReportsItsImageAndResizesTheCamera) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280.0f, 720.0f);
    // Keeps ImGui from reading or writing a layout file, which would make the window sizes depend
    // on earlier runs.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs and which no renderer does
    // here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    // Several frames, since ImGui windows settle their layout over more than one.
    for (int frame = 0; frame < 3; ++frame) {
        ImGui::NewFrame();
        editor::drawEditor(game.engine());
        ImGui::Render();
    }
    ImGuiWindow* view = ImGui::FindWindowByName("Game View");
    ASSERT_NE(view, nullptr);
    const glm::ivec2 size = area->camera.windowSize();
    EXPECT_GT(size.x, 0);
    EXPECT_NEAR(static_cast<float>(size.x) / static_cast<float>(size.y), 16.0f / 9.0f, 0.01f);
    EXPECT_LE(static_cast<float>(size.x), view->Size.x);
    EXPECT_LE(static_cast<float>(size.y), view->Size.y);

    ImGui::DestroyContext(context);
    // Destroying the current context leaves none current, so the earlier one is set again
    // afterwards.
    ImGui::SetCurrentContext(previous);
}

// The trial run's notice lies inside the Game View's image and covers no
// part of the HUD (both players' health bars, the shield, the stun boxes and
// the band behind them), in the editor's layout at 1280 x 720 and at
// 1920 x 1080; the frame round the image stays clear of the health bars.
TEST_F(EditorGameView, TheTrialRunNoticeCoversNoPartOfTheHud) {
    using UI = ScreenUISystem;
    const Rect2f hud[] = {UI::kLeftCorner, UI::kRightCorner, Rect2f(0.0f, 0.0f, 16.0f, 4.0f)};
    for (const ImVec2 display : {ImVec2(1280.0f, 720.0f), ImVec2(1920.0f, 1080.0f)}) {
        SCOPED_TRACE(display.x);
        EditorGui gui(display, EditorGui::Font::Program);
        const std::function<void()> draw = [&] { editor::drawEditor(game.engine()); };
        for (int frame = 0; frame < 3; ++frame) gui.frame(draw);
        // The image's size as the layout gives it (the camera follows it);
        // the notice is placed against the image's corners.
        const ImGuiWindow* view = ImGui::FindWindowByName("Game View");
        ASSERT_NE(view, nullptr);
        const glm::ivec2 size = area->camera.windowSize();
        ASSERT_GT(size.x, 0);
        const glm::vec2 min(view->Pos.x, view->Pos.y), max = min + glm::vec2(size);
        const Rect2f notice = editor::trialRunNoticeRect(min, max);
        EXPECT_GT(notice.width(), 0.0f);
        EXPECT_GE(notice.x0, min.x);
        EXPECT_GE(notice.y0, min.y);
        EXPECT_LE(notice.x1, max.x);
        EXPECT_LE(notice.y1, max.y);
        // In the HUD's view units (16 x 9 over the image).
        const glm::vec2 unit((max.x - min.x) / 16.0f, (max.y - min.y) / 9.0f);
        // Subtracting min cancels the window's place on the display. With an image of 1600 x 900 a
        // unit is 100 pixels, so a notice 500 pixels down starts at 5, below the band that ends at
        // 4.
        const Rect2f inView((notice.x0 - min.x) / unit.x, (notice.y0 - min.y) / unit.y, (notice.x1 - min.x) / unit.x,
                            (notice.y1 - min.y) / unit.y);
        for (const Rect2f& part : hud) {
            // Strict comparisons: rectangles that only share an edge do not overlap.
            const bool overlaps =
                inView.x0 < part.x1 && part.x0 < inView.x1 && inView.y0 < part.y1 && part.y0 < inView.y1;
            EXPECT_FALSE(overlaps) << "the notice (" << inView.x0 << ", " << inView.y0 << ") - (" << inView.x1
                                   << ", " << inView.y1 << ") covers the HUD at (" << part.x0 << ", " << part.y0
                                   << ")";
        }
        EXPECT_LT(editor::kTrialRunFrameThickness, UI::kLeftBarX * unit.x);
        EXPECT_LT(editor::kTrialRunFrameThickness, UI::kBarY * unit.y);
        // The gap right of the right bar is what remains of the 16 units after the bar's start and
        // width.
        EXPECT_LT(editor::kTrialRunFrameThickness, (16.0f - UI::kRightBarX - UI::kBarWidth) * unit.x);
    }
}

}  // namespace
}  // namespace oska::test
