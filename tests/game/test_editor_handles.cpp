#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <vector>

#include "engine/asset_io/oska_component_json.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/editor/oska_editor_game_view.h"
#include "game/editor/oska_editor_handles.h"
#include "game/editor/oska_editor_undo.h"
#include "support/oska_pointer.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

class EditorHandles : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        area->camera.setWindowSize(1600, 900);
        editor::clearHandles();
        ed().handleList.picked = -1;
        ed().editColliders = false;
        Camera::setShownWarp(0.0f);
    }
    void TearDown() override {
        editor::clearHandles();
        ed().handleList = editor::HandleList{};
        ed().editColliders = false;
        Camera::setShownWarp(0.0f);
        editor::Editor::setDebugDraw(editor::Editor::COLLIDER_BOXES, false);
        EditorFixture::TearDown();
    }
    // The window pixel whose world position is p (the camera is not rotated).
    MouseEvent at(glm::vec2 p, std::uint8_t held = 1) { return test::pointerAt(area->camera, p, held); }
    void hold(int key, bool down) {
        Event event(down ? EVENT_KEY_PRESS : EVENT_KEY_RELEASE);
        event.key = KeyEvent{0, key};
        Input::update(event, game.engine().eventQueue());
    }
    glm::vec2 worldOf(const MouseEvent& m) {
        return area->camera.screenToWorld(static_cast<float>(m.x), static_cast<float>(m.y));
    }
    // What the engine and the editor do every fixed step: the list is
    // emptied, then the game view's update adds the handles again.
    void update() {
        editor::clearHandles();
        editor::updateGameView(ed());
    }
    // Presses at `from`, moves to `to` in `moves` events with a fixed step
    // between them, releases; returns the displacement the cursor really made
    // (pixels are whole numbers).
    glm::vec2 drag(glm::vec2 from, glm::vec2 to, int moves = 4) {
        update();
        const MouseEvent press = at(from);
        editor::onMouseButton(press, false);
        MouseEvent last = press;
        for (int i = 1; i <= moves; ++i) {
            last = at(from + (to - from) * (static_cast<float>(i) / static_cast<float>(moves)));
            editor::onMouseMove(last, false);
            update();
        }
        editor::onMouseRelease(at(to, 0), false);
        update();
        return worldOf(last) - worldOf(press);
    }
    glm::vec2 position(Entity* e) {
        const glm::vec3& p = e->transform().localPosition();
        return {p.x, p.y};
    }
};

TEST_F(EditorHandles, DraggingAnEntityHandleMovesItAndUndoesInOneStep) {
    Entity* e = make("Box", 2.0f, 3.0f, 0.5f);
    ed().select(e);
    update();
    ASSERT_EQ(ed().handleList.handles.size(), 1u);
    EXPECT_EQ(ed().handleList.handles[0].position, glm::vec2(2.0f, 3.0f));

    const std::size_t before = editor::getUndoStack().size();
    const glm::vec2 moved = drag({2.0f, 3.0f}, {4.0f, 2.0f});
    EXPECT_NEAR(position(e).x, 2.0f + moved.x, 1e-4f);
    EXPECT_NEAR(position(e).y, 3.0f + moved.y, 1e-4f);
    EXPECT_NEAR(moved.x, 2.0f, 0.05f);
    EXPECT_FLOAT_EQ(e->transform().localPosition().z, 0.5f);
    ASSERT_EQ(editor::getUndoStack().size(), before + 1) << "one drag, one undo step";
    EXPECT_EQ(editor::getUndoStack().back()->kind, editor::TRANSLATION);
    EXPECT_EQ(ed().selection.mode, editor::IDLE) << "the selection did not drag as well";

    editor::undo();
    EXPECT_EQ(position(e), glm::vec2(2.0f, 3.0f));
    editor::redo();
    EXPECT_NEAR(position(e).x, 2.0f + moved.x, 1e-4f);

    // With Ctrl, Shift or Space held the press is the selection's.
    for (int key : {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_SPACE}) {
        hold(key, true);
        update();
        EXPECT_FALSE(editor::dragHandles(at(position(e)), false)) << key;
        hold(key, false);
    }

    // A press and release without a move records nothing.
    const std::size_t now = editor::getUndoStack().size();
    drag(position(e), position(e), 0);
    EXPECT_EQ(editor::getUndoStack().size(), now);
}

TEST_F(EditorHandles, CircleColliderRadiusHandleKeepsAPositiveRadius) {
    Entity* e = make("Ball", 1.0f, 1.0f);
    auto* collider = e->addComponent<ColliderComponent>(ColliderType::Circle);
    collider->setRadius(1.0f);
    ed().select(e);
    update();
    EXPECT_EQ(ed().handleList.handles.size(), 1u) << "no collider handles outside edit-collider mode";
    ed().editColliders = true;
    update();
    ASSERT_EQ(ed().handleList.handles.size(), 2u);
    EXPECT_EQ(ed().handleList.handles[0].position, glm::vec2(2.0f, 1.0f));

    const glm::vec2 moved = drag({2.0f, 1.0f}, {3.0f, 1.0f});
    EXPECT_NEAR(collider->circle_radius, 1.0f + moved.x, 1e-3f);
    EXPECT_EQ(position(e), glm::vec2(1.0f, 1.0f)) << "the entity stayed";
    const float grown = collider->circle_radius;
    editor::undo();
    EXPECT_FLOAT_EQ(collider->circle_radius, 1.0f);
    editor::redo();
    EXPECT_FLOAT_EQ(collider->circle_radius, grown);

    // Dragged far past the centre the radius stays above zero.
    editor::undo();
    drag({2.0f, 1.0f}, {1.0f, 1.0f}, 1);
    EXPECT_GE(collider->circle_radius, 0.00001f);
    EXPECT_LT(collider->circle_radius, 0.05f);
}

TEST_F(EditorHandles, PolygonVertexHandleMovesOneVertexAndUndoesInOneStep) {
    Entity* e = make("Crate", 0.0f, 0.0f);
    auto* collider = e->addComponent<ColliderComponent>(ColliderType::Polygon);
    ASSERT_TRUE(collider->setBox(2.0f, 2.0f));
    ed().editColliders = true;
    ed().select(e);
    update();
    const std::size_t count = collider->polygon_vertices.size();
    ASSERT_EQ(ed().handleList.handles.size(), count + 1);
    const std::vector<glm::vec2> before = collider->polygon_vertices;
    const float width = collider->bounds.x1 - collider->bounds.x0;

    // The handle of the vertex with the largest x, dragged further out.
    std::size_t right = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (ed().handleList.handles[i].position.x >= ed().handleList.handles[right].position.x &&
            ed().handleList.handles[i].position.y >= ed().handleList.handles[right].position.y)
            right = i;
    const glm::vec2 from = ed().handleList.handles[right].position;
    const std::size_t undoBefore = editor::getUndoStack().size();
    const glm::vec2 moved = drag(from, from + glm::vec2(1.0f, 0.0f));
    ASSERT_EQ(editor::getUndoStack().size(), undoBefore + 1);
    EXPECT_EQ(editor::getUndoStack().back()->kind, editor::FIELD_CHANGE);
    EXPECT_NEAR(collider->bounds.x1 - collider->bounds.x0, width + moved.x, 1e-3f);
    EXPECT_EQ(collider->polygon_vertices.size(), count);
    EXPECT_EQ(collider->polygon_normals.size(), count) << "the polygon was rebuilt";

    editor::undo();
    EXPECT_EQ(collider->polygon_vertices, before);
    EXPECT_NEAR(collider->bounds.x1 - collider->bounds.x0, width, 1e-5f);

    // A vertex count above the list's length gives handles only for the
    // vertices the list holds.
    collider->vertexCount = static_cast<std::uint32_t>(count + 6);
    update();
    EXPECT_EQ(ed().handleList.handles.size(), count + 1);
    collider->vertexCount = static_cast<std::uint32_t>(count);
}

// Where the collider's vertices are in the world.
std::vector<glm::vec2> worldVertices(Entity* e) {
    const auto* collider = e->getComponent<ColliderComponent>();
    const glm::vec3& p = e->transform().worldPosition();
    std::vector<glm::vec2> out;
    for (const glm::vec2& v : collider->polygon_vertices) out.push_back(glm::vec2(p.x, p.y) + collider->rotation.apply(v));
    return out;
}

// Whether `points` holds a point within 1e-4 of p.
bool holds(const std::vector<glm::vec2>& points, glm::vec2 p) {
    for (const glm::vec2& q : points)
        if (std::fabs(q.x - p.x) < 1e-4f && std::fabs(q.y - p.y) < 1e-4f) return true;
    return false;
}

// The designer drags one vertex: that vertex follows the pointer from the
// first move on, the others stay where they are, during the drag and once it
// is finished, saved and read back; undo puts the polygon back as it was.
TEST_F(EditorHandles, DraggingOneVertexMovesThatVertexAloneByThePointersMovement) {
    struct Case {
        const char* name;
        std::vector<glm::vec2> points;
        float angle;  // the collider's own rotation
        float zoom;   // the camera's
        std::size_t vertex;
        glm::vec2 pull;  // world units
    };
    const Case cases[] = {
        {"box corner pulled out", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0.0f, 1.0f, 2, {-0.5f, 0.8f}},
        {"quad of a turned collider, zoomed camera",
         {{-1.0f, -1.0f}, {1.5f, -1.2f}, {1.2f, 1.0f}, {-1.1f, 1.3f}},
         0.6f,
         0.8f,
         1,
         {0.6f, -0.4f}},
        {"triangle vertex pulled in", {{0, 0}, {3, 0}, {0, 2}}, 0.0f, 1.25f, 1, {-0.7f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        area->camera.setZoom(glm::vec3(c.zoom, c.zoom, 1.0f));
        Entity* e = make("Wall", 1.0f, 2.0f);
        auto* collider = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        ASSERT_TRUE(collider->setPolygon(c.points));
        collider->setAngle(c.angle);
        const std::vector<glm::vec2> storedBefore = collider->polygon_vertices;
        JsonValue jsonBefore;
        writeJsonValue(*collider, jsonBefore);
        ed().editColliders = true;
        ed().select(e);
        update();
        const std::vector<glm::vec2> before = worldVertices(e);
        const std::size_t n = before.size();
        ASSERT_EQ(ed().handleList.handles.size(), n + 1);
        const std::size_t k = c.vertex;
        const glm::vec2 from = ed().handleList.handles[k].position;
        EXPECT_NEAR(from.x, before[k].x, 1e-5f);
        EXPECT_NEAR(from.y, before[k].y, 1e-5f);

        const std::size_t undoBefore = editor::getUndoStack().size();
        const MouseEvent press = at(from);
        editor::onMouseButton(press, false);
        MouseEvent last = press;
        for (int i = 1; i <= 4; ++i) {
            last = at(from + c.pull * (static_cast<float>(i) / 4.0f));
            editor::onMouseMove(last, false);
            update();
            // From the first move on, the dragged handle is where the pointer
            // took it and every other handle stays.
            const glm::vec2 moved = worldOf(last) - worldOf(press);
            for (std::size_t j = 0; j < n; ++j) {
                const glm::vec2 expected = j == k ? before[j] + moved : before[j];
                EXPECT_NEAR(ed().handleList.handles[j].position.x, expected.x, 1e-4f) << "move " << i << " handle " << j;
                EXPECT_NEAR(ed().handleList.handles[j].position.y, expected.y, 1e-4f) << "move " << i << " handle " << j;
            }
        }
        editor::onMouseRelease(at(worldOf(last), 0), false);
        update();
        const glm::vec2 moved = worldOf(last) - worldOf(press);
        ASSERT_GT(std::fabs(moved.x) + std::fabs(moved.y), 0.3f);

        // The finished polygon (its hull may start at another vertex).
        const std::vector<glm::vec2> after = worldVertices(e);
        ASSERT_EQ(after.size(), n);
        for (std::size_t j = 0; j < n; ++j) {
            const glm::vec2 expected = j == k ? before[j] + moved : before[j];
            EXPECT_TRUE(holds(after, expected)) << "vertex " << j << " at (" << expected.x << ", " << expected.y << ")";
        }
        ASSERT_EQ(editor::getUndoStack().size(), undoBefore + 1) << "one drag, one undo step";

        // Saved and read back, the polygon stays where the designer left it.
        JsonValue saved;
        writeJsonValue(*collider, saved);
        ColliderComponent reread(ColliderType::Polygon);
        readJsonMembers(reread, saved);
        EXPECT_EQ(reread.polygon_vertices, collider->polygon_vertices);
        EXPECT_EQ(reread.polygon_normals, collider->polygon_normals);

        editor::undo();
        EXPECT_EQ(collider->polygon_vertices, storedBefore);
        JsonValue undone;
        writeJsonValue(*collider, undone);
        EXPECT_TRUE(undone == jsonBefore) << "undo leaves the collider as it was saved before";
        editor::redo();
        EXPECT_TRUE(holds(worldVertices(e), before[k] + moved));

        ed().clearSelection();
        editor::clearUndoRedo();
    }
}

TEST_F(EditorHandles, LightHandleSetsTheReachAndUndoesInOneStep) {
    Entity* e = make("Lamp", 1.0f, 0.0f);
    e->addComponent<LightComponent>();
    ed().select(e);
    e->transform().setPosition(glm::vec3(1.0f, 0.0f, 0.0f));  // the light follows
    update();
    ASSERT_EQ(ed().handleList.handles.size(), 2u);
    const glm::vec2 handle = ed().handleList.handles[0].position;
    EXPECT_NEAR(handle.y, 0.0f, 1e-5f);
    const float reach = editor::lightReach(*e);
    EXPECT_FLOAT_EQ(reach, 12.0f);

    const glm::vec2 moved = drag(handle, handle - glm::vec2(2.0f, 0.0f));
    EXPECT_NEAR(editor::lightReach(*e), reach + moved.x, 1e-3f);
    EXPECT_NEAR(editor::lightReach(*e), 10.0f, 0.05f);
    EXPECT_EQ(position(e), glm::vec2(1.0f, 0.0f));
    editor::undo();
    EXPECT_FLOAT_EQ(editor::lightReach(*e), 12.0f);
    editor::redo();
    EXPECT_NEAR(editor::lightReach(*e), reach + moved.x, 1e-3f);
}

TEST_F(EditorHandles, PressPicksTheFirstHandleAndAStalePickIsDropped) {
    std::vector<int> calls;
    auto add = [&] {
        editor::addHandle({0.0f, 0.0f}, 0.3f, [&](const glm::vec2&) { calls.push_back(0); });
        editor::addHandle({0.1f, 0.0f}, 0.3f, [&](const glm::vec2&) { calls.push_back(1); });
    };
    add();
    editor::addHandle({5.0f, 5.0f}, 0.3f, {});  // refused: no callback
    EXPECT_EQ(ed().handleList.handles.size(), 2u);

    EXPECT_FALSE(editor::dragHandles(at({3.0f, 3.0f}), false)) << "nothing within reach";
    EXPECT_FALSE(editor::dragHandles(at({0.05f, 0.0f}), true)) << "the GUI has the mouse";
    EXPECT_TRUE(editor::dragHandles(at({0.05f, 0.0f}), false));
    EXPECT_EQ(ed().handleList.picked, 0);
    EXPECT_TRUE(editor::moveHandle(at({0.5f, 0.0f}), false));
    EXPECT_EQ(calls, std::vector<int>{0});

    // The owner stops adding its handles: the next move drops the pick and
    // goes on to the selection.
    editor::clearHandles();
    EXPECT_FALSE(editor::moveHandle(at({0.7f, 0.0f}), false));
    EXPECT_EQ(ed().handleList.picked, -1);
    EXPECT_EQ(calls, std::vector<int>{0});

    add();
    EXPECT_TRUE(editor::dragHandles(at({0.1f, 0.0f}), false));
    EXPECT_FALSE(editor::releaseHandle(at({0.1f, 0.0f}, 0), false)) << "the release reaches the selection too";
    EXPECT_FALSE(editor::moveHandle(at({0.6f, 0.0f}), false));
}

TEST_F(EditorHandles, PatrolHandlesMoveTheirRelativePoints) {
    Entity* owner = make("Drone", 1.0f, 1.0f);
    game::PatrolWayPointsData patrol(owner);
    patrol.commit();
    auto step = [&] {
        editor::clearHandles();
        patrol.drawEditor();
    };
    step();
    ASSERT_EQ(ed().handleList.handles.size(), 2u);
    EXPECT_EQ(ed().handleList.handles[0].position, glm::vec2(0.0f, 1.0f));
    EXPECT_EQ(ed().handleList.handles[1].position, glm::vec2(2.0f, 1.0f));

    const MouseEvent press = at({2.0f, 1.0f});
    ASSERT_TRUE(editor::dragHandles(press, false));
    EXPECT_EQ(ed().handleList.picked, 1);
    MouseEvent last = press;
    for (int i = 1; i <= 3; ++i) {
        last = at({2.0f + 0.25f * static_cast<float>(i), 1.0f - 0.25f * static_cast<float>(i)});
        EXPECT_TRUE(editor::moveHandle(last, false));
        step();
    }
    editor::releaseHandle(last, false);
    const glm::vec2 moved = worldOf(last) - worldOf(press);
    EXPECT_EQ(patrol.rel_points[0], glm::vec2(-1.0f, 0.0f));
    EXPECT_NEAR(patrol.rel_points[1].x, 1.0f + moved.x, 1e-4f);
    EXPECT_NEAR(patrol.rel_points[1].y, moved.y, 1e-4f);
    EXPECT_NEAR(moved.x, 0.75f, 0.05f);
    // The world points follow only on commit.
    EXPECT_EQ(patrol.points[1], glm::vec2(2.0f, 1.0f));
    EXPECT_EQ(ed().handleList.handles[1].position, glm::vec2(1.0f, 1.0f) + patrol.rel_points[1]);
}

TEST_F(EditorHandles, TheGameViewDrawsTheHoverHighlightAndEveryHandle) {
    auto count = [](const Color& c) {
        int n = 0;
        for (const DebugDraw::Line& line : DebugDraw::lines())
            n += line.color.r == c.r && line.color.g == c.g && line.color.b == c.b && line.color.a == c.a ? 1 : 0;
        return n;
    };
    const Color hover(0.0f, 0.0f, 1.3f, 0.4f), handle(0.0f, 1.3f, 1.0f, 0.6f);
    make("Hovered", 1.0f, 1.0f);
    Entity* chosen = make("Chosen", -3.0f, -2.0f);

    DebugDraw::clear();
    update();
    EXPECT_EQ(count(hover), 0) << "the cursor is over nothing";
    EXPECT_EQ(count(handle), 0) << "nothing selected, no handles";

    editor::onMouseMove(at({0.98f, 0.98f}, 0), false);
    DebugDraw::clear();
    update();
    EXPECT_EQ(count(hover), 4) << "one highlight rectangle";

    ed().select(chosen);
    DebugDraw::clear();
    update();
    EXPECT_GT(count(handle), 0) << "the selected entity's handle";
    DebugDraw::clear();
}

// A grabbed handle stays the handle it was while the list is built again
// every step. Here the press comes before the first step after a drag whose
// end rebuilt the polygon with one vertex fewer (the dragged vertex was
// pulled inside the others): it lands on a vertex handle of the list as it
// was, whose place in the list the entity's own handle takes once the list
// is built again. Such a drag moved the whole entity and recorded no step,
// so undo could not take it back and a save wrote the new position; now the
// grab ends with its handle, and nothing moves.
TEST_F(EditorHandles, AGrabbedHandleStaysItselfWhenTheListIsBuiltAgain) {
    Entity* e = make("Crate", 0.0f, 0.0f);
    auto* collider = e->addComponent<ColliderComponent>(ColliderType::Polygon);
    ASSERT_TRUE(collider->setPolygon({{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}));
    ed().editColliders = true;
    ed().select(e);
    update();
    const std::vector<editor::Handle>& handles = ed().handleList.handles;
    ASSERT_EQ(handles.size(), 5u);
    std::size_t corner = 0;
    for (std::size_t i = 0; i < 4; ++i)
        if (handles[i].position.x > 0.5f && handles[i].position.y > 0.5f) corner = i;

    // The corner at (1, 1) pulled inside: the finished polygon is a triangle.
    const MouseEvent grab = at(handles[corner].position);
    editor::onMouseButton(grab, false);
    for (int i = 1; i <= 4; ++i) {
        editor::onMouseMove(at(glm::vec2(1.0f, 1.0f) + glm::vec2(-1.3f, -1.3f) * (static_cast<float>(i) / 4.0f)), false);
        update();
    }
    editor::onMouseRelease(at({-0.3f, -0.3f}, 0), false);
    ASSERT_EQ(collider->polygon_vertices.size(), 3u);
    ASSERT_EQ(handles.size(), 5u) << "no step since the release: the handles are as they were";

    // The next press, before the step, on the list's fourth vertex handle.
    const glm::vec3 place = e->transform().localPosition();
    const std::vector<glm::vec2> shape = collider->polygon_vertices;
    const std::size_t steps = editor::getUndoStack().size();
    const glm::vec2 from = handles[3].position;
    editor::onMouseButton(at(from), false);
    update();
    for (int i = 1; i <= 4; ++i) {
        editor::onMouseMove(at(from + glm::vec2(0.5f, 0.25f) * static_cast<float>(i)), false);
        update();
    }
    editor::onMouseRelease(at(from + glm::vec2(2.0f, 1.0f), 0), false);
    update();
    EXPECT_EQ(e->transform().localPosition(), place) << "the entity stays where it was";
    EXPECT_EQ(collider->polygon_vertices, shape);
    EXPECT_EQ(editor::getUndoStack().size(), steps);
}

// A vertex handle is its polygon's vertex by index: once the polygon holds
// another number of vertices, that index may name another vertex. The grab
// then ends: the drag so far is one undo step, and the rest of the drag
// moves nothing. Here the polygon changes its count while a vertex is
// grabbed, rebuilt from elsewhere or by an undo (Ctrl+Z with the mouse
// still down), whose step takes back the drag so far.
TEST_F(EditorHandles, AVertexGrabEndsWhenThePolygonsVertexCountChanges) {
    const std::vector<glm::vec2> square = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    const std::vector<glm::vec2> pentagon = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.5f, 0.5f}, {0.0f, 1.5f}, {-1.5f, 0.5f}};
    enum class Change { Rebuilt, Undone };
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"the polygon rebuilt with five vertices", Change::Rebuilt},
        {"an undo of the step that made the square a triangle", Change::Undone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor::clearUndoRedo();
        ed().clearSelection();
        Entity* e = make("Crate", 0.0f, 0.0f);
        auto* collider = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        ASSERT_TRUE(collider->setPolygon(square));
        ed().editColliders = true;
        ed().select(e);
        update();
        const auto cornerNear = [&](glm::vec2 p) {
            std::size_t best = 0;
            for (std::size_t i = 0; i + 1 < ed().handleList.handles.size(); ++i)
                if (glm::length(ed().handleList.handles[i].position - p) <
                    glm::length(ed().handleList.handles[best].position - p))
                    best = i;
            return ed().handleList.handles[best].position;
        };
        if (c.change == Change::Undone) {
            // The corner at (1, 1) pulled inside: a triangle, one step.
            drag(cornerNear({1.0f, 1.0f}), {-0.3f, -0.3f});
            ASSERT_EQ(collider->polygon_vertices.size(), 3u);
            ASSERT_EQ(editor::getUndoStack().size(), 1u);
        }
        const std::vector<glm::vec2> atGrab = collider->polygon_vertices;

        // The vertex at (1, -1) grabbed and pulled right in two moves.
        const glm::vec2 from = cornerNear({1.0f, -1.0f});
        const MouseEvent press = at(from);
        editor::onMouseButton(press, false);
        MouseEvent last = press;
        for (int i = 1; i <= 2; ++i) {
            last = at(from + glm::vec2(0.25f * static_cast<float>(i), 0.0f));
            editor::onMouseMove(last, false);
            update();
        }
        const glm::vec2 draggedTo = from + worldOf(last) - worldOf(press);
        ASSERT_TRUE(holds(worldVertices(e), draggedTo)) << "the vertex follows the pointer";

        const std::size_t steps = editor::getUndoStack().size();
        if (c.change == Change::Rebuilt) {
            ASSERT_TRUE(collider->setPolygon(pentagon));
        } else {
            editor::undo();
        }
        const std::vector<glm::vec2> changed = collider->polygon_vertices;
        update();
        // The rest of the drag, and the release.
        for (int i = 3; i <= 6; ++i) {
            editor::onMouseMove(at(from + glm::vec2(0.25f * static_cast<float>(i), 0.5f)), false);
            update();
            EXPECT_EQ(ed().handleList.picked, -1) << "the grab has ended, move " << i;
        }
        editor::onMouseRelease(at(from + glm::vec2(1.5f, 0.5f), 0), false);
        update();
        EXPECT_EQ(collider->polygon_vertices, changed) << "no vertex moved after the count changed";
        EXPECT_EQ(e->transform().localPosition(), glm::vec3(0.0f)) << "nor did the entity";

        if (c.change == Change::Rebuilt) {
            // The drag so far is one step, which undo takes back.
            ASSERT_EQ(editor::getUndoStack().size(), steps + 1);
            EXPECT_EQ(editor::getUndoStack().back()->kind, editor::FIELD_CHANGE);
            editor::undo();
            EXPECT_EQ(collider->polygon_vertices, atGrab);
        } else {
            // The undo took back the drag so far, recorded first; the step
            // before it stays, and redo gives the drag back.
            EXPECT_EQ(changed, atGrab);
            ASSERT_EQ(editor::getUndoStack().size(), steps);
            ASSERT_TRUE(editor::canRedo());
            editor::redo();
            EXPECT_EQ(collider->polygon_vertices.size(), 3u);
            EXPECT_TRUE(holds(worldVertices(e), draggedTo)) << "the dragged vertex where the drag left it";
            editor::undo();
            editor::undo();
            EXPECT_EQ(collider->polygon_vertices.size(), 4u) << "the step that made the triangle is still there";
        }
        // (Left to be freed: a step here would resize the camera the
        // pointer is placed with.)
        ed().clearSelection();
        e->deleteSelf();
    }
}

// Where the picture shown with the composite's barrel warp displays the
// image point u (0..1 across the image): the shown point s with
// Camera::imagePointShownAt(s) == u, found by iteration.
glm::vec2 shownPointOf(glm::vec2 u) {
    glm::vec2 s = u;
    for (int i = 0; i < 50; ++i) s += u - Camera::imagePointShownAt(s);
    return s;
}

// The Game View shows the picture warped as the HDR composite warps it, most
// towards the corners (the menus' presets warp by 0.25). A press on a
// polygon corner's handle where the picture shows it, near the view's edge,
// drags that vertex; with the pointer mapped as if the picture were not
// warped it landed inside the polygon, and the drag moved the whole entity.
TEST_F(EditorHandles, APressWhereTheWarpedPictureShowsAHandleDragsThatHandle) {
    editor::Editor::setDebugDraw(editor::Editor::COLLIDER_BOXES, true);
    Camera::setShownWarp(0.25f);
    const glm::vec2 corner = area->camera.viewToWorld(14.5f, 1.0f);
    Entity* e = make("Ledge", corner.x - 2.0f, corner.y + 1.0f);
    auto* body = e->addComponent<RigidBodyComponent>();
    body->position = glm::vec2(corner.x - 2.0f, corner.y + 1.0f);
    auto* collider = e->addComponent<ColliderComponent>(ColliderType::Polygon);
    ASSERT_TRUE(collider->setBox(4.0f, 2.0f));
    ed().editColliders = true;
    ed().select(e);
    update();

    // The vertex handle nearest the view's corner, where the picture shows it.
    const std::vector<editor::Handle>& handles = ed().handleList.handles;
    std::size_t k = 0;
    for (std::size_t i = 0; i < 4; ++i)
        if (glm::distance(handles[i].position, corner) < glm::distance(handles[k].position, corner)) k = i;
    const glm::vec2 vertex = handles[k].position;
    const glm::vec2 view = area->camera.worldToView(vertex.x, vertex.y);
    const glm::vec2 shown = shownPointOf(view / glm::vec2(16.0f, 9.0f)) * glm::vec2(1600.0f, 900.0f);
    const glm::vec2 unwarped = view / glm::vec2(16.0f, 9.0f) * glm::vec2(1600.0f, 900.0f);
    ASSERT_GT(glm::distance(shown, unwarped), 20.0f) << "the warp moves the handle well beyond its reach";

    const glm::vec3 place = e->transform().localPosition();
    const std::size_t steps = editor::getUndoStack().size();
    MouseEvent m{};
    m.x = static_cast<std::int32_t>(std::lround(shown.x));
    m.y = static_cast<std::int32_t>(std::lround(shown.y));
    m.held = 1;
    editor::onMouseButton(m, false);
    for (int i = 1; i <= 4; ++i) {
        m.x += 5;
        editor::onMouseMove(m, false);
        update();
    }
    m.held = 0;
    editor::onMouseRelease(m, false);
    update();
    editor::Editor::setDebugDraw(editor::Editor::COLLIDER_BOXES, false);
    EXPECT_EQ(e->transform().localPosition(), place) << "the entity stays where it was";
    ASSERT_EQ(editor::getUndoStack().size(), steps + 1);
    EXPECT_EQ(editor::getUndoStack().back()->kind, editor::FIELD_CHANGE) << "the vertex was dragged";
}

}  // namespace
}  // namespace oska::test
