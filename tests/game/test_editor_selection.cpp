/*
 * Checks how the editor's selection reacts to list edits, mouse presses, drags, held keys and
 * undo. Tests make entities in the fixture's area, turn world points into pointer events through
 * that area's camera and pass them to the mouse handlers as a press, optional moves and a release.
 * The outcome is read back from the shared editor state, the entities' transforms and the undo
 * stack. Held keys do not travel in the pointer events built here: they go through the static
 * Input, so a key stays down from one call to the next until something releases it.
 */
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/input/oska_input.h"
#include "game/editor/oska_editor_selection.h"
#include "support/oska_test_support.h"
#include "support/oska_pointer.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// Adds pointer and key helpers to the common editor fixture. The order matters: the base SetUp
// runs first because the camera is reached through its area, and the base TearDown runs last.
class EditorSelection : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        // at() converts world points through this camera, so the window size has to be set before
        // a test builds its first pointer event.
        area->camera.setWindowSize(1600, 900);
    }
    void TearDown() override {
        // Input is static and outlives the test, so a key left down by an assertion that ended a
        // test early would change the clicks of the next one.
        for (int key : {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_SPACE}) hold(key, false);
        EditorFixture::TearDown();
    }

    // Changes the state of one key in Input without routing the event to the shortcuts. The
    // modifier field stays 0 even for Ctrl and Shift; what counts for the mouse handlers is the
    // key being down.
    void hold(int key, bool down) {
        Event e(down ? EVENT_KEY_PRESS : EVENT_KEY_RELEASE);
        e.key = KeyEvent{0, key};
        Input::update(e, game.engine().eventQueue());
    }

    // The window pixel whose world position is p (the camera is not rotated).
    MouseEvent at(glm::vec2 p, std::uint8_t held = 1) { return test::pointerAt(area->camera, p, held); }
    // A press and a release at the same point with no move between them, so it selects and does
    // not drag. The false tells the handlers that the GUI does not hold the mouse.
    void click(glm::vec2 p) {
        const MouseEvent m = at(p);
        editor::selectionMouseDown(m, false);
        editor::selectionMouseUp(m, false);
    }
    // Throws when the index is out of range, and std::bad_cast when the item is a material, so a
    // wrong selection fails the test instead of reading a bad pointer.
    Entity* selected(std::size_t i) { return ed().selection.items.at(i).entity(); }
};

// Follows one list through its edits: selecting gives A, B, C, and removal swaps the last item
// into the gap, so indices held across a removal go stale.
TEST_F(EditorSelection, ListOperationsKeepOrderAndSwapOnRemoval) {
    Entity* a = make("A");
    Entity* b = make("B");
    Entity* c = make("C");
    ed().select(a);
    ed().select(b);
    ed().select(a);  // already selected: no duplicate
    ed().select(c);
    ASSERT_EQ(ed().selectionCount(), 3u);

    ed().deselect(a);  // the last item takes its place
    EXPECT_EQ(selected(0), c);
    EXPECT_EQ(selected(1), b);

    // The list is C, B here. Toggling B removes it, and toggling A appends it, which leaves C, A.
    ed().toggleSelected(b);
    ed().toggleSelected(a);
    EXPECT_EQ(ed().selectionCount(), 2u);
    EXPECT_TRUE(ed().isSelected(a));
    EXPECT_FALSE(ed().isSelected(b));

    // Materials share the list with entities. The count becomes 3, while selectedEntities still
    // yields the 2 entities, and asking an item for the other kind throws.
    ed().selectMaterial({});
    std::vector<editor::SelectionItem> entities;
    ed().selectedEntities(entities);
    EXPECT_EQ(entities.size(), 2u);
    EXPECT_THROW((void)ed().selection.items.back().entity(), std::bad_cast);
    EXPECT_THROW((void)editor::SelectionItem(a).material(), std::bad_cast);

    {
        AssertCapture asserts;
        // With three items the valid indices are 0 to 2, so 3 is the first one past the end. The
        // call reports an assert, which the capture collects, and leaves the list as it was.
        ed().removeSelectedAt(3);
        ASSERT_EQ(asserts.entries().size(), 1u);
        EXPECT_EQ(asserts.entries()[0].message, "It is an error to pass an invalid index into 'swapAndPopAtIndex'");
    }
    EXPECT_EQ(ed().selectionCount(), 3u);

    ed().clearSelection();
    EXPECT_TRUE(ed().isSelectionEmpty());
}

// The child is selected but its parent is not, so the child's entry has to go because deleting the
// parent takes the child with it.
TEST_F(EditorSelection, ASelectedEntityDestroyedByGameplayLeavesTheSelection) {
    Entity* a = make("A");
    Entity* parent = make("Parent");
    Entity* child = parent->addChild("Child");
    ed().select(a);
    ed().select(child);
    parent->deleteSelf();
    a->deleteSelf();
    flush();
    EXPECT_TRUE(ed().isSelectionEmpty());
}

// The candidates come back in order of rising depth, so the last one is the topmost. The clicks
// below walk that list: plain takes the top, Ctrl steps down from the selected entity, Ctrl+Shift
// steps up.
TEST_F(EditorSelection, ClicksCycleThroughOverlappingEntitiesByDepth) {
    Entity* a = make("A", 4.0f, 3.0f, 1.0f);
    Entity* b = make("B", 4.02f, 3.02f, 2.0f);
    const glm::vec2 spot(3.99f, 2.99f);  // the cursor square reaches both positions

    const auto candidates = editor::pickEntities(area, {3.99f, 2.99f, 4.05f, 4.05f});
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].entity, a);
    EXPECT_EQ(candidates[1].entity, b);

    click(spot);
    ASSERT_EQ(ed().selectionCount(), 1u);
    EXPECT_EQ(selected(0), b) << "the topmost candidate";

    hold(GLFW_KEY_LEFT_CONTROL, true);
    click(spot);
    ASSERT_EQ(ed().selectionCount(), 1u);
    EXPECT_EQ(selected(0), a) << "Ctrl goes one below";

    click(spot);
    EXPECT_EQ(selected(0), a) << "nothing below the bottom candidate";

    hold(GLFW_KEY_LEFT_SHIFT, true);
    click(spot);
    EXPECT_EQ(selected(0), b) << "Ctrl+Shift goes one above";
    // Shift stays down while Ctrl is released, so the next click is a Shift click. B is both
    // selected and topmost, so the toggle removes it and nothing is left.
    hold(GLFW_KEY_LEFT_CONTROL, false);

    click(spot);  // Shift toggles the topmost candidate
    EXPECT_TRUE(ed().isSelectionEmpty());
    hold(GLFW_KEY_LEFT_SHIFT, false);
    EXPECT_FALSE(editor::canUndo()) << "clicks are not recorded";
}

// A wide sprite in front does not hide a small one behind it: a click takes
// the smallest thing under the cursor, and Ctrl reaches the others.
TEST_F(EditorSelection, AClickPicksTheSmallestEntityUnderTheCursor) {
    // Both sprites are centred on (4, 3) and differ in size and depth. Wide at z 5 lies in front
    // of Small at z 0, so a pick by depth alone would return Wide.
    const auto sprite = [&](const char* name, float size, float z) {
        Entity* e = make(name, 4.0f, 3.0f, z);
        auto* s = e->addComponent<SpriteComponent>();
        s->transform.setOrigin(glm::vec3(0.5f, 0.5f, 0.0f));
        s->transform.setScale(glm::vec3(size, size, 1.0f));
        return e;
    };
    Entity* small = sprite("Small", 1.0f, 0.0f);
    Entity* wide = sprite("Wide", 6.0f, 5.0f);
    // The spot is 0.3 from the shared centre on both axes. That is inside Small, which reaches 0.5
    // to each side, and well inside Wide, which reaches 3.
    const glm::vec2 spot(4.3f, 3.3f);
    click(spot);
    ASSERT_EQ(ed().selectionCount(), 1u);
    EXPECT_EQ(selected(0), small);
    hold(GLFW_KEY_LEFT_CONTROL, true);
    click(spot);
    hold(GLFW_KEY_LEFT_CONTROL, false);
    ASSERT_EQ(ed().selectionCount(), 1u);
    EXPECT_EQ(selected(0), wide) << "Ctrl goes on to the next larger";
}

// The selection holds a parent together with its own child. Only roots may be moved by a drag: the
// child already follows B, so moving it too would shift it twice.
TEST_F(EditorSelection, DraggingMovesTheSelectedRootsAndRecordsOneMove) {
    Entity* a = make("A", 2.0f, 2.0f);
    Entity* b = make("B", 6.0f, 2.0f);
    Entity* child = b->addChild("Child");
    ed().select(b);
    ed().select(child);
    ed().select(a);

    editor::selectionMouseDown(at({1.98f, 1.98f}), false);  // on a selected entity: the selection stays
    EXPECT_EQ(ed().selectionCount(), 3u);
    EXPECT_EQ(ed().selection.mode, editor::MOVE);
    // The pointer goes from (1.98, 1.98) to (2.98, 2.48), a step of (1, 0.5). A therefore goes
    // from x 2 to 3, and B from x 6 to 7.
    editor::selectionMouseMove(at({2.98f, 2.48f}), false);
    editor::selectionMouseUp(at({2.98f, 2.48f}), false);

    EXPECT_NEAR(a->transform().localPosition().x, 3.0f, 0.02f);
    EXPECT_NEAR(b->transform().localPosition().x, 7.0f, 0.02f);
    EXPECT_EQ(child->transform().localPosition(), glm::vec3(0.0f)) << "a child moves only with its parent";
    // Two roots were moved, yet there is one record, so a single undo brings both back.
    ASSERT_EQ(editor::getUndoStack().size(), 1u);
    EXPECT_EQ(editor::getUndoStack()[0]->kind, editor::TRANSLATION);
    editor::undo();
    EXPECT_NEAR(a->transform().localPosition().x, 2.0f, 1e-4f);
    EXPECT_EQ(ed().selection.mode, editor::IDLE);
}

// The drag moves by view steps over the zoom, the undo by the world distance:
// the two sums round differently, so undo and redo put the roots at the
// positions they had before and after the drag, bit for bit.
TEST_F(EditorSelection, UndoAndRedoOfADragRestoreThePositionsExactly) {
    // An odd camera position and zoom, with start positions that are not round, make rounding
    // differences show up. With round numbers a sloppy restore could still compare equal.
    area->camera.setPosition(glm::vec3(-851.3f, 2.7f, 0.0f));
    area->camera.setZoom(glm::vec3(0.43f, 0.43f, 1.0f));
    const glm::vec3 startA(863.2f, 7.35f, 0.1f), startB(866.07f, 3.9f, -0.2f);
    Entity* a = make("A", startA.x, startA.y, startA.z);
    Entity* b = make("B", startB.x, startB.y, startB.z);
    ed().select(a);
    ed().select(b);

    // Just above and left of A's position: the press's cursor box starts there.
    const glm::vec2 from(startA.x - 0.02f, startA.y - 0.02f);
    editor::selectionMouseDown(at(from), false);
    ASSERT_EQ(ed().selection.mode, editor::MOVE);
    // The steps are offsets from the press point, not from one another. The last one equals the
    // release offset, so the net drag is (-0.77, 1.19) although the pointer wandered further.
    for (const glm::vec2 step : {glm::vec2(1.37f, -0.61f), glm::vec2(2.91f, 0.33f), glm::vec2(-0.77f, 1.19f)})
        editor::selectionMouseMove(at(from + step), false);
    editor::selectionMouseUp(at(from + glm::vec2(-0.77f, 1.19f)), false);
    const glm::vec3 endA = a->transform().localPosition(), endB = b->transform().localPosition();
    // Guards the loop below: if the drag had moved nothing, start and end would be equal and the
    // exact comparisons would prove nothing.
    ASSERT_NE(endA, startA);

    // Repeated rounds catch an error that is too small to matter once but adds up with each undo
    // and redo.
    for (int round = 0; round < 3; ++round) {
        editor::undo();
        EXPECT_EQ(a->transform().localPosition(), startA) << round;
        EXPECT_EQ(b->transform().localPosition(), startB) << round;
        editor::redo();
        EXPECT_EQ(a->transform().localPosition(), endA) << round;
        EXPECT_EQ(b->transform().localPosition(), endB) << round;
    }
    EXPECT_TRUE(ed().selection.pressPlaces.empty()) << "the drag's start is dropped when it ends";

    // An entity destroyed after the drag leaves the recorded move; the rest still goes back exactly.
    b->deleteSelf();
    // The loop ended on a redo, so the move is applied and can be undone once more, now with one
    // of its two entities gone.
    flush();
    editor::undo();
    EXPECT_EQ(a->transform().localPosition(), startA);
}

// The undo stack size is followed through the whole test: 1 after the first box, 2 after the box
// that empties the selection, and still 2 after a box that changes nothing.
TEST_F(EditorSelection, BoxSelectionAndPanning) {
    Entity* a = make("A", 2.0f, 2.0f);
    Entity* b = make("B", 3.0f, 3.0f);
    make("Far", 12.0f, 8.0f);

    // The press hits no entity, which is what starts a box instead of a move. The box from (1, 1)
    // to (4, 4) holds A and B, while Far at (12, 8) lies outside.
    editor::selectionMouseDown(at({1.0f, 1.0f}), false);
    EXPECT_EQ(ed().selection.mode, editor::BOX);
    editor::selectionMouseMove(at({4.0f, 4.0f}), false);
    editor::selectionMouseUp(at({4.0f, 4.0f}), false);
    ASSERT_EQ(ed().selectionCount(), 2u);
    EXPECT_TRUE(ed().isSelected(a) && ed().isSelected(b));
    EXPECT_EQ(editor::getUndoStack().size(), 1u);

    // A box over nothing empties the selection, also with Shift; one record.
    hold(GLFW_KEY_LEFT_SHIFT, true);
    editor::selectionMouseDown(at({6.0f, 6.0f}), false);
    editor::selectionMouseUp(at({6.5f, 6.5f}), false);
    hold(GLFW_KEY_LEFT_SHIFT, false);
    EXPECT_TRUE(ed().isSelectionEmpty());
    EXPECT_EQ(editor::getUndoStack().size(), 2u);

    // Nothing selected and nothing caught: nothing recorded.
    editor::selectionMouseDown(at({6.0f, 6.0f}), false);
    editor::selectionMouseUp(at({6.5f, 6.5f}), false);
    EXPECT_EQ(editor::getUndoStack().size(), 2u);

    // The right button pans the camera and moves no entity.
    const glm::vec3 camera = area->camera.position();
    // The 2 is the held-button value for the right button; at() passes 1 by default, the value
    // used for selecting and dragging.
    editor::selectionMouseDown(at({2.0f, 2.0f}, 2), false);
    EXPECT_EQ(ed().selection.mode, editor::PAN);
    editor::selectionMouseMove(at({3.0f, 2.0f}, 2), false);
    editor::selectionMouseUp(at({3.0f, 2.0f}, 2), false);
    EXPECT_NE(area->camera.position(), camera);
    EXPECT_EQ(a->transform().localPosition(), glm::vec3(2.0f, 2.0f, 0.0f));

    // With the GUI holding the mouse nothing happens.
    EXPECT_FALSE(editor::selectionMouseDown(at({2.0f, 2.0f}), true));
    // The refused press was aimed at A's position, so an empty selection shows that it was not
    // handled.
    EXPECT_TRUE(ed().isSelectionEmpty());
}

// The child's local offset (2, 0) puts it at (7, 5) in the world. The query surrounds that point
// and stays clear of the parent's own position at (5, 5), so the parent can be found only through
// its child.
TEST_F(EditorSelection, ChildrenArePickedForTheirParentUnlessAltIsHeld) {
    Entity* parent = make("Parent", 5.0f, 5.0f);
    Entity* child = parent->addChild("Child");
    child->transform().setPosition(glm::vec3(2.0f, 0.0f, 0.0f));
    const oska::Rect2f query{6.99f, 4.99f, 7.05f, 5.05f};
    const glm::vec3 childWorld = child->transform().worldPosition();
    ASSERT_NEAR(childWorld.x, 7.0f, 1e-4f);

    auto candidates = editor::pickEntities(area, query);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].entity, parent);

    hold(GLFW_KEY_LEFT_ALT, true);
    candidates = editor::pickEntities(area, query);
    // Alt is released right after the query, before an ASSERT can leave the test, because it is
    // not among the keys that TearDown releases.
    hold(GLFW_KEY_LEFT_ALT, false);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].entity, child);
}

// Five edits give five records: select all, deselect all, select A, toggle A off, and the new
// child. The selection is empty before the last one, which is the state its undo returns to.
TEST_F(EditorSelection, UndoableSelectionEdits) {
    Entity* a = make("A");
    Entity* b = make("B");
    Entity* child = b->addChild("Kid");

    editor::selectAllRootsWithUndo();
    EXPECT_EQ(ed().selectionCount(), 2u) << "roots only";
    editor::deselectAllWithUndo();
    editor::selectWithUndo(a);
    editor::toggleSelectedWithUndo(a);
    Entity* made = editor::newChildWithUndo(a);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "New Child");
    EXPECT_TRUE(ed().isSelected(made));
    ASSERT_EQ(editor::getUndoStack().size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(editor::getUndoStack()[i]->kind, editor::SELECTION_CHANGED);
    // The child made, selected, is one step: its undo takes it away.
    EXPECT_EQ(editor::getUndoStack()[4]->kind, editor::GENERIC_UNDO_REDO);

    editor::undo();
    EXPECT_TRUE(ed().isSelectionEmpty());
    // This undoes the toggle that had removed A, so A is selected again.
    editor::undo();
    EXPECT_TRUE(ed().isSelected(a));
    (void)child;
}

// No flush follows the deletion, so the overlay update itself has to cope with a selected entity
// that is already marked as deleted.
TEST_F(EditorSelection, OverlayDropsDeletedEntitiesAndHighlightsTheHoverCandidate) {
    Entity* a = make("A", 1.0f, 1.0f);
    Entity* b = make("B", 8.0f, 8.0f);
    ed().select(a);
    ed().select(b);
    b->deleteSelf();
    // The cursor rectangle is set by hand and covers A's position at (1, 1), so no mouse event is
    // needed.
    ed().selection.cursorRect = {0.99f, 0.99f, 1.04f, 1.04f};
    editor::updateSelectionOverlay(area, ed().selection);
    EXPECT_EQ(ed().selectionCount(), 1u);
    EXPECT_TRUE(ed().selection.hoverRects.empty()) << "the selected entity under the cursor keeps the selection";

    ed().clearSelection();
    editor::updateSelectionOverlay(area, ed().selection);
    ASSERT_EQ(ed().selection.hoverRects.size(), 1u);
    // A has no component that gives it a size, so its rectangle starts 0.1 before its position:
    // 1.0 - 0.1 = 0.9.
    EXPECT_FLOAT_EQ(ed().selection.hoverRects[0].x0, 0.9f);

    // Without an area there is nothing to hover, and the rectangle left by the previous update
    // must go.
    editor::updateSelectionOverlay(nullptr, ed().selection);
    EXPECT_TRUE(ed().selection.hoverRects.empty());
}

TEST_F(EditorSelection, EmitterBoundsByShapeAndPrimaryCameraTargetsCannotBePicked) {
    Entity* e = make("Emitter", 2.0f, 3.0f);
    auto* emitter = e->addComponent<ParticleEmitterComponent>();
    ASSERT_NE(emitter, nullptr);
    emitter->transform.setPosition(glm::vec3(0.0f));
    const glm::vec3 c = emitter->transform.worldPosition();
    ASSERT_NEAR(c.x, 2.0f, 1e-5f);

    struct Case {
        ParticleEmitterSpawnShape shape;
        float width, height;
        Rect2f expected;
    };
    // All bounds are around the world position (2, 3). POINT ignores both sizes and gives a 0.1
    // box starting there. CIRCLE uses height as its radius, ANIMATED_SPIRAL uses width, and
    // RECTANGLE uses half of each. Extents below 0.1 are raised to it: a radius of 0.05 gives x
    // 1.9 to 2.1, and a rectangle 4 wide and 0 high gives x 0 to 4 and y 2.9 to 3.1.
    const Case cases[] = {
        {ParticleEmitterSpawnShape::POINT, 5.0f, 5.0f, {2.0f, 3.0f, 2.1f, 3.1f}},
        {ParticleEmitterSpawnShape::CIRCLE, 0.0f, 0.05f, {1.9f, 2.9f, 2.1f, 3.1f}},
        {ParticleEmitterSpawnShape::CIRCLE, 0.0f, 1.0f, {1.0f, 2.0f, 3.0f, 4.0f}},
        {ParticleEmitterSpawnShape::RECTANGLE, 4.0f, 0.0f, {0.0f, 2.9f, 4.0f, 3.1f}},
        {ParticleEmitterSpawnShape::ANIMATED_SPIRAL, 1.0f, 0.0f, {1.0f, 2.0f, 3.0f, 4.0f}},
    };
    for (const Case& k : cases) {
        emitter->spawnShape = k.shape;
        emitter->width = k.width;
        emitter->height = k.height;
        const Rect2f r = editor::getParticleEmitterBounds(*emitter);
        EXPECT_NEAR(r.x0, k.expected.x0, 1e-5f);
        EXPECT_NEAR(r.y0, k.expected.y0, 1e-5f);
        EXPECT_NEAR(r.x1, k.expected.x1, 1e-5f);
        EXPECT_NEAR(r.y1, k.expected.y1, 1e-5f);
    }

    Entity* t = make("Target", 10.0f, 5.0f);
    auto* target = t->addComponent<CameraTargetComponent>();
    ASSERT_NE(target, nullptr);
    target->innerAttractorRad = 1.0f;
    target->outerAttractorRad = 2.0f;
    editor::Editor::setDebugDraw(editor::Editor::CAMERA_TARGETS, true);
    // The query starts 1.5 to the right of the target, past the inner radius of 1 and within the
    // outer radius of 2. It stays the same for both priorities, so only the priority decides the
    // result.
    const Rect2f query{11.5f, 5.0f, 11.6f, 5.1f};  // inside the outer radius, away from the position
    target->framingPriority = CameraTargetFramingPriority::PRIMARY;
    EXPECT_TRUE(editor::pickEntities(area, query).empty());
    target->framingPriority = CameraTargetFramingPriority::SECONDARY;
    const auto candidates = editor::pickEntities(area, query);
    // The draw flag is static, so it is switched off before the ASSERT below can leave the test.
    editor::Editor::setDebugDraw(editor::Editor::CAMERA_TARGETS, false);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].entity, t);
}

}  // namespace
}  // namespace oska::test
