/*
 * These tests drive the editor's undo and redo stacks through the same free functions an edit
 * uses, then check the entities, the selection and the stack sizes. A step is recorded, undone and
 * redone in strict stack order, so the sequence of calls in a test decides which step each undo
 * reaches. Undoing a delete builds a new entity, so tests look it up again by name and do not
 * reuse the pointer they held before. The selection and the press and current positions are set by
 * hand to stand in for mouse input, since a recorded move is worked out from them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/graphics/oska_text_component.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_selection.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

using editor::getRedoStack;
using editor::getUndoStack;

// An action that logs what is done to it.
struct LoggedAction final : editor::EditorAction {
    // The log is borrowed: undo and redo write through the pointer, so neither may run on this
    // action once the vector is gone. The kind passed to the base is what the stack test reads
    // back.
    LoggedAction(std::vector<std::string>* log, std::string name)
        : EditorAction(editor::FIELD_CHANGE), log(log), name(std::move(name)) {}
    void undo() override { log->push_back("undo " + name); }
    void redo() override { log->push_back("redo " + name); }
    std::vector<std::string>* log;
    std::string name;
};

// Lists active entities that are not marked deleted, children in the list included and duplicates
// kept, so the size of the result shows whether anything was created.
std::vector<std::string> entityNames(Area& area) {
    std::vector<std::string> names;
    for (Entity* e = area.activeEntities.head(); e; e = e->next())
        if (!e->isDeleted()) names.push_back(e->name());
    return names;
}

// Returns the first live, active root of that name, or null. Entities marked deleted are skipped,
// so a deleted one is not found even before it is freed; an inactive one is missed as well and
// needs a walk over inactiveEntities.
Entity* findRoot(Area& area, const std::string& name) {
    for (Entity* e = area.activeEntities.head(); e; e = e->next())
        if (!e->isDeleted() && !e->parent() && e->name() == name) return e;
    return nullptr;
}

using EditorUndo = EditorFixture;

TEST_F(EditorUndo, StacksMoveActionsAndARecordingDropsTheRedoStack) {
    std::vector<std::string> log;
    editor::undo();  // empty stacks: nothing
    editor::redo();
    EXPECT_FALSE(editor::canUndo());

    editor::pushAction<LoggedAction>(&log, "a");
    editor::pushAction<LoggedAction>(&log, "b");
    editor::pushAction<LoggedAction>(&log, "c");
    EXPECT_TRUE(log.empty()) << "recording does not perform the action";

    editor::undo();
    editor::undo();
    // The last recorded goes first: with a, b and c on the stack, two undos log c then b, leaving
    // a to undo and two steps to redo.
    EXPECT_EQ(log, (std::vector<std::string>{"undo c", "undo b"}));
    EXPECT_EQ(getUndoStack().size(), 1u);
    EXPECT_EQ(getRedoStack().size(), 2u);

    // Redo takes the step undone last, so b comes before c. The stacks then hold a and b on one
    // side and c on the other, and c is what the next recording has to drop.
    editor::redo();
    EXPECT_EQ(log.back(), "redo b");
    EXPECT_EQ(getUndoStack().size(), 2u);

    // A new recording after an undo destroys the undone action.
    editor::pushAction<LoggedAction>(&log, "d");
    EXPECT_FALSE(editor::canRedo());
    log.clear();
    editor::redo();
    EXPECT_TRUE(log.empty());

    // Unlike pushAction, doAction also performs the step, by calling its redo once; the log
    // cleared above therefore holds exactly one entry.
    editor::doAction<LoggedAction>(&log, "e");
    EXPECT_EQ(log, (std::vector<std::string>{"redo e"}));
    EXPECT_EQ(getUndoStack().back()->kind, editor::FIELD_CHANGE);
    // The name table is indexed by the kind's value, so its entries must stay in the order of the
    // enum.
    EXPECT_STREQ(editor::kActionTypeNames[getUndoStack().back()->kind], "FIELD_CHANGE");
}

TEST_F(EditorUndo, MoveIsRecordedOnlyPastTheThresholdAndMovesRootsOnly) {
    Entity* parent = make("Parent", 1.0f, 2.0f);
    // Parent and child are both selected on purpose: if the move were applied to each, the child
    // would be shifted once by its parent and once more by itself.
    Entity* child = parent->addChild("Child");
    ed().select(parent);
    ed().select(child);
    ed().selectMaterial({});

    struct Case {
        float dx;
        bool recorded;
    };
    // The two drags bracket the threshold: 0.003 along x is too short to record and 0.004 is
    // enough. Clearing the stacks first makes canUndo() speak for this case alone.
    for (const Case c : {Case{0.003f, false}, Case{0.004f, true}}) {
        editor::clearUndoRedo();
        ed().selection.pressPosition = {5.0f, 5.0f};
        ed().selection.currentPosition = {5.0f + c.dx, 5.0f};
        editor::pushMoveAction();
        EXPECT_EQ(editor::canUndo(), c.recorded) << c.dx;
    }

    editor::clearUndoRedo();
    // The drag is (3, -1), but nothing here moves the parent: pushMoveAction records a move taken
    // as already made and leaves positions as they are.
    ed().selection.pressPosition = {0.0f, 0.0f};
    ed().selection.currentPosition = {3.0f, -1.0f};
    editor::pushMoveAction();
    const glm::vec3 childLocal = child->transform().localPosition();
    editor::undo();
    // Undo subtracts the drag from where the parent stands: (1, 2) - (3, -1) = (-2, 3). Redo adds
    // it again and ends at (1, 2).
    EXPECT_EQ(parent->transform().localPosition(), glm::vec3(-2.0f, 3.0f, 0.0f));
    EXPECT_EQ(child->transform().localPosition(), childLocal) << "a child moves with its parent";
    editor::redo();
    EXPECT_EQ(parent->transform().localPosition(), glm::vec3(1.0f, 2.0f, 0.0f));
}

TEST_F(EditorUndo, DeleteUndoRedoRecreatesFromJson) {
    Entity* entity = make("Crate", 3.0f, 4.0f);
    entity->addChild("Lid");
    entity->addComponent<TextComponent>();
    ed().select(entity);

    editor::deleteEntity(entity);
    // The delete marks the entity, which can still be read here. Past flush() the test goes by
    // name and leaves this pointer alone.
    EXPECT_TRUE(entity->isDeleted());
    EXPECT_FALSE(ed().isSelected(entity)) << "a deleted entity leaves the selection";
    flush();
    EXPECT_EQ(findRoot(*area, "Crate"), nullptr);

    editor::undo();
    Entity* back = findRoot(*area, "Crate");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->transform().localPosition(), glm::vec3(3.0f, 4.0f, 0.0f));
    ASSERT_EQ(back->children().size(), 1u);
    EXPECT_EQ(back->children()[0]->name(), "Lid");
    EXPECT_TRUE(back->hasComponent<TextComponent>());

    // Redo has to delete the recreated entity; the one first deleted is gone, so a step that kept
    // its raw pointer would fail here.
    editor::redo();
    EXPECT_TRUE(back->isDeleted());
    flush();
    EXPECT_EQ(findRoot(*area, "Crate"), nullptr);
}

// A prefab instance the designer changed (a component added to it) comes
// back from an undone delete as it was deleted, still an instance of its
// prefab: the delete keeps what the entity held, not what its prefab holds.
TEST_F(EditorUndo, UndoingADeleteBringsBackAChangedPrefabInstanceAsItWas) {
    const std::string prefab = "assets/prefabs/Level/HealthPickup.prefab.json";
    for (const bool several : {false, true}) {
        SCOPED_TRACE(several ? "deleted with another entity" : "deleted alone");
        Entity* instance = game.engine().assets().instantiatePrefab(*area, prefab);
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(instance->isPrefabInstance());
        // The prefab itself has no text component, so finding one after the undo proves that it
        // came from the saved entity and not from reading the prefab again.
        ASSERT_FALSE(instance->hasComponent<TextComponent>());
        instance->addComponent<TextComponent>();
        instance->transform().setPosition(glm::vec3(7.0f, 2.0f, -1.0f));
        // Copied now, because the instance is not to be read after the flush.
        const std::string name = instance->name();

        if (several)
            editor::deleteEntities({instance, make("Other")});
        else
            editor::deleteEntity(instance);
        flush();
        ASSERT_EQ(findRoot(*area, name), nullptr);

        editor::undo();
        Entity* back = findRoot(*area, name);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->hasComponent<TextComponent>()) << "the designer's component is back";
        EXPECT_EQ(back->transform().localPosition(), glm::vec3(7.0f, 2.0f, -1.0f));
        EXPECT_TRUE(back->isPrefabInstance());
        EXPECT_EQ(back->prefab().prefab_path, prefab);
        // Clears the area for the second round, where a leftover entity would hold the name and
        // the one brought back could be numbered.
        back->deleteSelf();
        if (Entity* other = findRoot(*area, "Other")) other->deleteSelf();
        flush();
    }
}

TEST_F(EditorUndo, UndoPutsADeletedChildBackUnderItsParentAndKeepsInactiveEntities) {
    Entity* parent = make("Parent");
    Entity* child = parent->addChild("Child");
    Entity* sleeper = make("Sleeper");
    sleeper->setActive(false);

    // Both entities go in one step, so a single undo brings back a child and an inactive root
    // together, and a single redo deletes them again.
    editor::deleteEntities({child, sleeper});
    flush();
    editor::undo();

    // The parent was never deleted, so its pointer still holds and must show the child under it
    // again.
    ASSERT_EQ(parent->children().size(), 1u);
    EXPECT_EQ(parent->children()[0]->name(), "Child");
    bool sleeperBack = false;
    // The walk covers the inactive list because findRoot looks at active entities alone;
    // isActive() is checked too, so that the list and the flag agree.
    for (Entity* e = area->inactiveEntities.head(); e; e = e->next())
        if (e->name() == "Sleeper" && !e->isDeleted()) sleeperBack = !e->isActive();
    EXPECT_TRUE(sleeperBack) << "an inactive entity comes back inactive";

    editor::redo();
    flush();
    EXPECT_TRUE(parent->children().empty());
}

TEST_F(EditorUndo, DestroyedEntitiesLeaveTheSelectionAndEveryAction) {
    Entity* a = make("A");
    Entity* b = make("B");
    ed().select(a);
    ed().select(b);
    ed().selection.pressPosition = {0.0f, 0.0f};
    ed().selection.currentPosition = {1.0f, 0.0f};
    editor::pushMoveAction();
    editor::deselectAllWithUndo();
    editor::undo();  // selection back to [A, B]; the change sits on the redo stack

    // Gameplay destroys A while it is selected and held by actions.
    a->deleteSelf();
    flush();

    // A left the selection when it was destroyed, without any undo step being recorded for that. B
    // moves up to the first place.
    ASSERT_EQ(ed().selectionCount(), 1u);
    EXPECT_EQ(ed().selection.items[0].entity(), b);
    editor::undo();  // the move: only B moves back
    EXPECT_EQ(b->transform().localPosition(), glm::vec3(-1.0f, 0.0f, 0.0f));
    editor::redo();
    editor::redo();  // the deselection
    EXPECT_TRUE(ed().isSelectionEmpty());
    // The deselection had saved [A, B]; undoing it now gives [B], since the destroyed entity was
    // dropped from the saved selection too.
    editor::undo();
    ASSERT_EQ(ed().selectionCount(), 1u);
    EXPECT_EQ(ed().selection.items[0].entity(), b);
}

// The steps recorded on an entity before it was deleted act on the entity an
// undone delete brings back, whether it was deleted alone, with another or
// with its parent (the steps then recorded on a child of what was deleted);
// redo runs them on it again up to the delete, and it comes back once more.
TEST_F(EditorUndo, OlderStepsActOnTheEntityAnUndoneDeleteBroughtBack) {
    enum How { ALONE, WITH_ANOTHER, WITH_ITS_PARENT };
    for (const How how : {ALONE, WITH_ANOTHER, WITH_ITS_PARENT}) {
        SCOPED_TRACE(how == ALONE ? "alone" : how == WITH_ANOTHER ? "with another" : "with its parent");
        editor::clearUndoRedo();
        Entity* root = make("Crate", 1.0f, 2.0f);
        // The field edit lands on the child in the last case and on the crate otherwise, while the
        // move and the delete are made on the crate in all three.
        Entity* edited = how == WITH_ITS_PARENT ? root->addChild("Lid") : root;
        TextComponent* text = edited->addComponent<TextComponent>();
        text->text = "first";

        // A drag of the crate from (1, 2) to (4, 6).
        ed().clearSelection();
        ed().select(root);
        // pressPlaces keeps where the crate stood when the drag began, (1, 2). It must be filled
        // before the crate is moved, or the start would be read as (4, 6).
        ed().selection.pressPlaces = {{EntityHandle(root), root->transform().localPosition()}};
        ed().selection.pressPosition = {0.0f, 0.0f};
        ed().selection.currentPosition = {3.0f, 4.0f};
        root->transform().setPosition(glm::vec3(4.0f, 6.0f, 0.0f));
        editor::pushMoveAction();
        // A field edit, as the Inspector records it.
        JsonValue before;
        // One snapshot is taken on each side of the write; undo puts back "first" from the earlier
        // one and redo "second" from the later one.
        editor::detail::snapshotMembers(*text, before);
        text->text = "second";
        JsonValue after;
        editor::detail::snapshotMembers(*text, after);
        editor::detail::recordComponentEdit(edited, &editor::detail::applyMembers<TextComponent>, before, after);

        if (how == WITH_ANOTHER)
            editor::deleteEntities({make("Other"), root});
        else
            editor::deleteEntity(root);
        flush();
        ASSERT_EQ(findRoot(*area, "Crate"), nullptr);

        // Finds the counterpart of the edited entity in what came back: the crate itself, or its
        // first child. It gives null when the child is missing, which the test asserts on before
        // using it.
        const auto editedOf = [&](Entity* back) -> Entity* {
            if (how != WITH_ITS_PARENT) return back;
            return back->children().empty() ? nullptr : back->children()[0];
        };
        // The second round starts from a redone delete, so its undo makes yet another entity, and
        // the older steps must follow to that one as well.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first undo" : "undone again after the redos");
            editor::undo();  // the delete
            editor::undo();  // the field edit
            editor::undo();  // the move
            Entity* back = findRoot(*area, "Crate");
            ASSERT_NE(back, nullptr);
            ASSERT_NE(editedOf(back), nullptr);
            EXPECT_EQ(back->transform().localPosition(), glm::vec3(1.0f, 2.0f, 0.0f));
            ASSERT_TRUE(editedOf(back)->hasComponent<TextComponent>());
            EXPECT_EQ(editedOf(back)->getComponent<TextComponent>()->text, "first");

            // Redo runs in the order of recording: the move to (4, 6), the field edit, then the
            // delete, which leaves the stacks as they were before the round.
            editor::redo();
            EXPECT_EQ(back->transform().localPosition(), glm::vec3(4.0f, 6.0f, 0.0f));
            editor::redo();
            EXPECT_EQ(editedOf(back)->getComponent<TextComponent>()->text, "second");
            editor::redo();
            EXPECT_TRUE(back->isDeleted());
            flush();
            EXPECT_EQ(findRoot(*area, "Crate"), nullptr);
        }
        if (Entity* other = findRoot(*area, "Other")) other->deleteSelf();
        flush();
    }
}

// A selection step keeps an entity by the same key: the selection it puts
// back holds the entity an undone delete brought back.
TEST_F(EditorUndo, ASelectionStepSelectsTheEntityAnUndoneDeleteBroughtBack) {
    Entity* a = make("A");
    editor::selectWithUndo(a);
    editor::deselectAllWithUndo();
    editor::deleteEntity(a);
    flush();
    editor::undo();  // the delete
    Entity* back = findRoot(*area, "A");
    ASSERT_NE(back, nullptr);
    editor::undo();  // the deselection: the selection was [A]
    ASSERT_EQ(ed().selectionCount(), 1u);
    EXPECT_EQ(ed().selection.items[0].entity(), back);
    editor::undo();  // the selection of A: nothing was selected
    EXPECT_TRUE(ed().isSelectionEmpty());
    // Redoing the first selection step must select the new entity, although the step was recorded
    // with the one since deleted.
    editor::redo();
    ASSERT_EQ(ed().selectionCount(), 1u);
    EXPECT_EQ(ed().selection.items[0].entity(), back);
}

// A step recorded on a prefab instance acts on the instance a redo of its
// placing makes again.
TEST_F(EditorUndo, StepsOnAPlacedPrefabActOnTheInstanceARedoPlacesAgain) {
    Entity* instance =
        editor::instantiatePrefabWithUndo(*area, "assets/prefabs/Level/HealthPickup.prefab.json", {2.0f, 3.0f});
    ASSERT_NE(instance, nullptr);
    const std::string name = instance->name();
    // The placing is given x and y alone, so z is read from the instance and expected unchanged
    // later.
    const float z = instance->transform().localPosition().z;
    // Whatever the placing left selected is dropped, so that the move is recorded for this
    // instance alone.
    ed().clearSelection();
    ed().select(instance);
    ed().selection.pressPlaces = {{EntityHandle(instance), instance->transform().localPosition()}};
    ed().selection.pressPosition = {0.0f, 0.0f};
    ed().selection.currentPosition = {5.0f, 0.0f};
    instance->transform().setPosition(glm::vec3(7.0f, 3.0f, z));
    editor::pushMoveAction();

    editor::undo();  // the move
    editor::undo();  // the placing
    flush();
    // Undoing the placing removes the instance, so the redo has to make a new one and the move
    // recorded on the old one must find it.
    ASSERT_EQ(findRoot(*area, name), nullptr);
    editor::redo();  // placed again, at (2, 3)
    Entity* again = findRoot(*area, name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->transform().localPosition(), glm::vec3(2.0f, 3.0f, z));
    editor::redo();  // the move
    // The drag was (5, 0), so the new instance goes from x = 2 to x = 7.
    EXPECT_EQ(again->transform().localPosition(), glm::vec3(7.0f, 3.0f, z));
}

TEST_F(EditorUndo, ChangingTheEditedAreaEmptiesTheStacks) {
    make("A");
    // Puts a step on the stack and an entity in the selection, so that both have something to lose
    // when the area changes.
    editor::selectAllRootsWithUndo();
    ASSERT_TRUE(editor::canUndo());
    Area& other = game.createArea("other");
    editor::setEditedSpace(ed(), &other);
    EXPECT_FALSE(editor::canUndo());
    EXPECT_TRUE(ed().isSelectionEmpty());
}

TEST_F(EditorUndo, SelectionChangeSwapsWithTheSavedSelection) {
    Entity* a = make("A");
    Entity* b = make("B");
    Entity* c = make("C");
    ed().select(a);
    ed().select(c);
    // With false as the last argument the box replaces the selection: [A, C] becomes [B]. Undo
    // must bring back both entities in their old order.
    editor::boxSelectWithUndo({editor::PickCandidate{0.0f, {}, b}}, false);
    ASSERT_EQ(ed().selectionCount(), 1u);
    editor::undo();
    ASSERT_EQ(ed().selectionCount(), 2u);
    EXPECT_EQ(ed().selection.items[0].entity(), a);
    EXPECT_EQ(ed().selection.items[1].entity(), c);
    editor::redo();
    ASSERT_EQ(ed().selectionCount(), 1u);
    EXPECT_EQ(ed().selection.items[0].entity(), b);
}

TEST_F(EditorUndo, CopyAndPasteThroughEntityJson) {
    Entity* a = make("Alpha", 1.0f, 2.0f);
    Entity* b = make("Beta", 5.0f, 6.0f);

    const std::string one = editor::copyEntitiesToText({a});
    Entity* pasted = editor::pasteEntitiesFromText(area, one.c_str());
    ASSERT_NE(pasted, nullptr);
    // Only the start of the name is compared: the original still holds "Alpha", so the copy may
    // carry a number after it.
    EXPECT_EQ(pasted->name().rfind("Alpha", 0), 0u) << pasted->name();
    EXPECT_EQ(pasted->transform().localPosition(), glm::vec3(1.0f, 2.0f, 0.0f));

    const std::string two = editor::copyEntitiesToText({a, b});
    pasted = editor::pasteEntitiesFromText(area, two.c_str());
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->name(), "Pasted Entity");
    // Several entities are gathered under one new parent, in the order they were copied, while a
    // single one is pasted without a wrapper.
    ASSERT_EQ(pasted->children().size(), 2u);
    // Around their centre (3, 4), where the paste puts the new entity.
    EXPECT_EQ(pasted->children()[0]->transform().localPosition(), glm::vec3(-2.0f, -2.0f, 0.0f));
    // The centre of (1, 2) and (5, 6) is (3, 4), so Beta's local place is (5 - 3, 6 - 4) = (2, 2).
    EXPECT_EQ(pasted->children()[1]->transform().localPosition(), glm::vec3(2.0f, 2.0f, 0.0f));

    EXPECT_EQ(editor::copyEntitiesToText({}), "[]");
    // Counted before the refused pastes: "[{}, 3]" begins with an object, so a paste that created
    // entities while still reading would leave one behind and change the count.
    const std::size_t before = entityNames(*area).size();
    for (const char* text : {"[]", "{}", "[1, 2]", "not json", "[{}, 3]"})
        EXPECT_EQ(editor::pasteEntitiesFromText(area, text), nullptr) << text;
    EXPECT_EQ(editor::pasteEntitiesFromText(area, nullptr), nullptr);
    EXPECT_EQ(editor::pasteEntitiesFromText(nullptr, one.c_str()), nullptr);
    EXPECT_EQ(entityNames(*area).size(), before) << "a refused paste creates nothing";
}

}  // namespace
}  // namespace oska::test
