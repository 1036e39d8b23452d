// An undone delete brings entities back under the names they had, so that
// references by name (a door button's door) find them again: on the main
// level as it ships, and on small areas where a name is numbered or taken.

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity_ref.h"
#include "game/behaviors/ks_door_button.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_undo.h"
#include "game/ks_game_states.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// The path of every entity of the area that is not on its way out, active or
// not, sorted: the same list before and after means every entity has its name
// and its place in the tree.
std::vector<std::string> allPaths(Area& area) {
    std::vector<std::string> paths;
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities})
        for (const Entity* e = list->head(); e; e = e->next())
            if (!e->isDeleted()) paths.push_back(EntityRef::pathOf(e));
    std::sort(paths.begin(), paths.end());
    return paths;
}

// What one sorted list of paths has that the other lacks, for a short message.
std::string differences(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::string text;
    for (const std::string& path : missing) text += "\n  missing: " + path;
    for (const std::string& path : extra) text += "\n  extra:   " + path;
    return text.empty() ? "(the same paths)" : text;
}

#define EXPECT_SAME_PATHS(expected, actual) EXPECT_TRUE((expected) == (actual)) << differences((expected), (actual))

// The live entity at the path ('/' between the names), or null.
Entity* entityAt(Area& area, const std::string& path) {
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities})
        for (Entity* e = list->head(); e; e = e->next())
            if (!e->isDeleted() && EntityRef::pathOf(e) == path) return e;
    return nullptr;
}

std::vector<Entity*> roots(Area& area) {
    std::vector<Entity*> out;
    for (Entity* e = area.activeEntities.head(); e; e = e->next())
        if (!e->isDeleted() && !e->parent()) out.push_back(e);
    return out;
}

// The editor on a fresh copy of the main level.
class EditorUndoOnTheMainLevel : public ::testing::Test {
protected:
    void SetUp() override { resetEditorRecord(); }
    void TearDown() override { resetEditorRecord(); }

    Area& freshLevel() {
        resetEditorRecord();
        area = &game.loadFreshArea(game::kMainLevelPath);
        editor::setEditedSpace(editor::getEditor(), area);
        // Edited, not played: nothing is spawned or moved by the game.
        game.engine().setPendingMode(MODE_EDITOR);
        game.step();
        return *area;
    }

    HeadlessGame game;
    Area* area = nullptr;
};

// What is deleted: entities named by path, or every root as Ctrl+A selects
// them (an empty list).
struct DeleteCase {
    const char* what;
    std::vector<std::string> paths;
};

TEST_F(EditorUndoOnTheMainLevel, UndoBringsDeletedEntitiesBackUnderTheirOwnNames) {
    const DeleteCase cases[] = {
        {"an entity with numbered namesakes", {"HealthPickup"}},
        {"a drone with its children", {"Drone_Angled"}},
        {"a numbered entity and the one it is numbered after", {"Drone_BurstFire (1)", "Drone_BurstFire"}},
        // (A child a prefab gives is not deleted: a read makes it again.)
        {"a child named like other entities' children", {"Gatling Drone/Eye"}},
        {"two entities of one stem, the longer name first", {"Billboard Post (1)", "Billboard Post"}},
        {"every root, as Ctrl+A selects them", {}},
    };
    for (const DeleteCase& c : cases) {
        // Undone at once (the deleted entities are still waiting to be freed)
        // and after they are gone.
        for (const bool freedFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (freedFirst ? ", undone after they are freed" : ", undone at once"));
            Area& level = freshLevel();
            const std::vector<std::string> before = allPaths(level);
            std::vector<Entity*> doomed;
            if (c.paths.empty()) {
                editor::selectAllRootsWithUndo();
                for (const editor::SelectionItem& item : editor::getEditor().selection.items)
                    doomed.push_back(item.entity());
            } else {
                for (const std::string& path : c.paths) {
                    doomed.push_back(entityAt(level, path));
                    ASSERT_NE(doomed.back(), nullptr) << path;
                }
            }

            editor::deleteEntities(doomed);
            if (freedFirst) game.step();
            editor::undo();
            // Compared once what the delete left behind is freed (a player
            // brought back makes a new shield; the old one goes with the old
            // player).
            game.step();
            EXPECT_SAME_PATHS(before, allPaths(level));

            editor::redo();
            game.step();
            const std::vector<std::string> deleted = allPaths(level);
            EXPECT_LT(deleted.size(), before.size()) << "redo deletes them again";
            for (const std::string& path : c.paths) EXPECT_EQ(entityAt(level, path), nullptr) << path;
            editor::undo();
            game.step();
            EXPECT_SAME_PATHS(before, allPaths(level)) << "\nand they come back once more";
        }
    }
}

// With a copy of the door pasted ("Door (1)"), the door deleted and brought
// back is "Door" again, and the door button finds it by the path it keeps
// and saves.
TEST_F(EditorUndoOnTheMainLevel, TheDoorButtonFindsItsDoorAfterTheDoorIsDeletedAndBroughtBack) {
    Area& level = freshLevel();
    Entity* door = entityAt(level, "Door");
    ASSERT_NE(door, nullptr);
    Entity* buttonEntity = entityAt(level, "Door Button");
    ASSERT_NE(buttonEntity, nullptr);
    game::DoorButton* button = buttonEntity->get<game::DoorButton>();
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->door().get(level), door) << "found as in play";

    Entity* copy = editor::pasteEntitiesFromText(&level, editor::copyEntitiesToText({door}).c_str());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->name(), "Door (1)");

    editor::deleteEntity(door);
    game.step();
    EXPECT_EQ(entityAt(level, "Door"), nullptr) << "the door is gone";
    editor::undo();

    Entity* back = entityAt(level, "Door");
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, copy);
    EXPECT_EQ(button->door().path(), "Door");
    EXPECT_EQ(button->door().get(level), back);

    // The saved level names the door the button points at.
    JsonValue saved;
    level.write(saved);
    std::vector<std::string> names;
    for (const JsonValue& entity : saved["entities"].getArray()) names.push_back(entity.find("name")->getString());
    EXPECT_NE(std::find(names.begin(), names.end(), "Door"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Door (1)"), names.end());
}

using EditorUndoNames = EditorFixture;

// A name taken by another entity when the delete is undone is numbered as any
// new name is; one that is free comes back as it was, children included, in
// whatever order they stand.
TEST_F(EditorUndoNames, ATakenNameIsNumberedAndAFreeOneComesBackAsItWas) {
    Entity* crate = make("Crate");
    editor::deleteEntity(crate);
    flush();
    Entity* newcomer = make("Crate");
    editor::undo();
    ASSERT_EQ(newcomer->name(), "Crate");
    std::vector<std::string> names;
    for (Entity* e : roots(*area)) names.push_back(e->name());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Crate", "Crate (1)"}));
    editor::clearUndoRedo();

    // Children "Leg (1)" then "Leg": read back in that order, the second
    // would take a number after the first.
    Entity* table = make("Table");
    Entity* leg = table->addChild("Leg");
    table->addChild("Leg");
    table->addChild(leg);  // to the end of the children
    ASSERT_EQ(table->children()[0]->name(), "Leg (1)");
    ASSERT_EQ(table->children()[1]->name(), "Leg");
    editor::deleteEntity(table);
    flush();
    editor::undo();
    Entity* back = nullptr;
    for (Entity* e : roots(*area))
        if (e->name() == "Table") back = e;
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->children().size(), 2u);
    EXPECT_EQ(back->children()[0]->name(), "Leg (1)");
    EXPECT_EQ(back->children()[1]->name(), "Leg");
}

// A rename to a name nobody else has where the entity stands takes it as
// typed, for a child as for a root; a name taken there is numbered; a rename
// that would end on the name the entity has records nothing and leaves the
// level saved; a name holding '/' is refused with a word in the status line.
TEST_F(EditorUndoNames, ARenameTakesAFreeNameAsTypedAndRefusesASlashWithAWord) {
    Entity* shelf = make("Shelf");
    Entity* numbered = shelf->addChild("Box (1)");
    Entity* second = shelf->addChild("Box (2)");
    Entity* crate = shelf->addChild("Crate");
    Entity* gone = shelf->addChild("Lid");
    Entity* lidToBe = shelf->addChild("Cap");
    gone->deleteSelf();  // deleted, not yet freed
    Entity* root = make("Tin (1)");
    Entity* otherRoot = make("Can");
    const struct {
        Entity* entity;
        const char* typed;
        const char* expected;
        bool step;
    } cases[] = {
        {crate, "Box", "Box", true},          // free beside "Box (1)" and "Box (2)"
        {second, "Box", "Box (2)", false},    // taken: numbered back to its own name
        {lidToBe, "Lid", "Lid", true},        // its holder is on its way out
        {numbered, "Lid", "Lid (1)", true},   // taken: numbered
        {otherRoot, "Tin", "Tin", true},      // a root, free beside "Tin (1)"
        {root, "Tin", "Tin (1)", false},      // taken: numbered back to its own name
        {numbered, "Shelf/Box", "Lid (1)", false},
        {root, "a/b", "Tin (1)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entity->name()) + " -> " + c.typed);
        area->setUnsavedEdits(false);
        editor::showStatus("");
        const std::size_t steps = editor::getUndoStack().size();
        EXPECT_EQ(editor::renameWithUndo(*c.entity, c.typed), c.step);
        EXPECT_EQ(c.entity->name(), c.expected);
        EXPECT_EQ(editor::getUndoStack().size(), steps + (c.step ? 1 : 0));
        EXPECT_EQ(area->unsavedEdits(), c.step);
        const bool slash = std::string(c.typed).find('/') != std::string::npos;
        EXPECT_EQ(editor::statusText().find("'/'") != std::string::npos, slash) << editor::statusText();
    }
    // The names undo and redo as they were taken.
    editor::undo();
    EXPECT_EQ(otherRoot->name(), "Can");
    editor::undo();
    EXPECT_EQ(numbered->name(), "Box (1)");
    editor::redo();
    EXPECT_EQ(numbered->name(), "Lid (1)");
    editor::redo();
    EXPECT_EQ(otherRoot->name(), "Tin");
    EXPECT_EQ(crate->name(), "Box");
}

}  // namespace
}  // namespace oska::test
