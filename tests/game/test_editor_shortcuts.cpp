/*
 * Drives the editor's keyboard shortcuts from key press to result, with the message boxes, file
 * dialogs and clipboard replaced by scripted functions. A test sets the answers in the global
 * script and sends a key through the editor's event routing or calls an action directly. It then
 * checks what the services were asked, the entities, the undo stack and the files written. The
 * scripted services answer inside the call, so a question and its effect are over when the key
 * press returns, but loading an area and destroying entities still need a step or a flush before
 * the outcome is checked.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "engine/input/oska_event.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_state.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// Scripted answers for the message box, the file dialogs and the clipboard.
struct Script {
    // Handed straight to the waiting callback; false stands for Cancel.
    bool confirmAnswer = false;
    int confirmCalls = 0;
    std::string confirmTitle, confirmText;
    // False means that the dialog is cancelled: the request is still recorded, but the callback is
    // not called, so no path arrives at all.
    bool dialogAnswer = false;
    std::string dialogPath;
    std::string dialogTitle, dialogFilter, dialogFolder, dialogName;
    int dialogCalls = 0;
    // The answer to the question about unsaved edits. It is kept apart from confirmAnswer, so a
    // test can agree to a delete and still refuse to drop the level.
    bool cautionAnswer = false;
    int cautionCalls = 0;
    std::string cautionTitle, cautionText, cautionLabel;
    std::string dialogSuffix;
    // False makes the clipboard getter return null, which is a different case from a clipboard
    // holding empty text.
    bool clipboardHasText = true;
    std::string clipboard;
    // Collects the texts of all reported errors since the script was last reset, so its size also
    // shows that earlier steps reported none.
    std::vector<std::string> errors;
};
// Global because the services are plain functions with no object to keep state in. SetUp replaces
// it whole, so answers and counts do not leak from one test into the next.
Script g_script;

// Scripted services answer at once; the drawn dialogs answer in a later frame.
void scriptedConfirm(const char* title, const char* text, editor::AnswerFn answer) {
    // The question is recorded before the answer is given, because the callback runs the action at
    // once.
    ++g_script.confirmCalls;
    g_script.confirmTitle = title;
    g_script.confirmText = text;
    answer(g_script.confirmAnswer);
}
// Stands in for both file dialogs. Opening and saving are therefore told apart by the recorded
// title, and dialogCalls counts them together.
void scriptedDialog(const editor::FileDialogRequest& request, editor::FileChosenFn chosen) {
    ++g_script.dialogCalls;
    g_script.dialogTitle = request.title;
    g_script.dialogFilter = request.filterLabel;
    g_script.dialogFolder = request.folder;
    g_script.dialogSuffix = request.suffix;
    g_script.dialogName = request.name;
    if (g_script.dialogAnswer) chosen(g_script.dialogPath);
}
// The same pattern as scriptedConfirm, with the button label recorded as well, so a test can check
// what the user is agreeing to.
void scriptedCaution(const char* title, const char* text, const char* label, editor::AnswerFn answer) {
    ++g_script.cautionCalls;
    g_script.cautionTitle = title;
    g_script.cautionText = text;
    g_script.cautionLabel = label;
    answer(g_script.cautionAnswer);
}
// Keeps the text and drops the first argument.
void scriptedError(const char*, const char* text) { g_script.errors.push_back(text); }
// The pointer refers to the script's own string, so it is good only until the clipboard text is
// changed or the script is reset.
const char* scriptedGetClipboard() { return g_script.clipboardHasText ? g_script.clipboard.c_str() : nullptr; }
// Null becomes empty text, because a std::string must not be assigned from a null pointer.
void scriptedSetClipboard(const char* text) { g_script.clipboard = text ? text : ""; }

// Swaps in the scripted services for the length of one test and offers helpers for sending keys
// and finding entities by name.
class EditorShortcuts : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        g_script = Script{};
        // The services are filled by position, so this order has to follow the order of the
        // members. The two dialog slots take the same function.
        editor::editorServices() = {scriptedConfirm,      scriptedDialog,       scriptedDialog,
                                    scriptedGetClipboard, scriptedSetClipboard, scriptedError,
                                    scriptedCaution};
        // Cleared before registering, so the table holds one set of entries and the count checked
        // below does not depend on what was registered earlier.
        ed().shortcuts.clear();
        editor::registerShortcuts(ed());
    }
    void TearDown() override {
        // The editor must not keep calling the scripted functions once the test is over.
        editor::resetEditorServices();
        EditorFixture::TearDown();
    }

    // A key press routed as the editor state routes it.
    void press(int key, int mods, bool guiHasKeyboard = false) {
        // The modifiers travel in the event itself, so no key is left held down afterwards.
        Event event(EVENT_KEY_PRESS);
        event.key = KeyEvent{mods, key};
        editor::routeEvent(event, false, guiHasKeyboard);
    }

    // Walks the active list and leaves out children and entities that are deleted but not yet
    // flushed. Entities that are switched off are in the inactive list and do not show up here.
    // The result is a copy, so a caller may delete entities while going through it.
    std::vector<Entity*> roots() {
        std::vector<Entity*> out;
        for (Entity* e = area->activeEntities.head(); e; e = e->next())
            if (!e->isDeleted() && !e->parent()) out.push_back(e);
        return out;
    }
    // Returns the first active root with exactly this name, or null, which tests use to show that
    // an entity is gone.
    Entity* findRoot(const std::string& name) {
        for (Entity* e : roots())
            if (e->name() == name) return e;
        return nullptr;
    }
};

constexpr int kCtrl = MOD_CONTROL;
constexpr int kShift = MOD_SHIFT;
constexpr int kAlt = MOD_ALT;

// The table is searched in order and an entry needs only its own modifiers to be held.
// Ctrl+Shift+A must therefore stand before Ctrl+A: the other way round, Ctrl+A would match first
// and select everything.
TEST_F(EditorShortcuts, FirstMatchingEntryWinsAndExtraModifiersDoNotPreventAMatch) {
    ASSERT_EQ(ed().shortcuts.size(), 14u);
    struct Case {
        int mods;
        int key;
        const char* help;  // null: no shortcut
    };
    // Two kinds of row show the rule. Ctrl+Shift+Y has no entry of its own and falls to Ctrl+Y,
    // while Shift+Z finds nothing because the Ctrl that both Z entries need is missing.
    const Case cases[] = {
        {kCtrl | kShift, GLFW_KEY_A, "Ctrl+Shift+A: Deselects all the entities in the Area."},
        {kCtrl, GLFW_KEY_A, "Ctrl+A:       Selects all the entities in the Area."},
        {kCtrl | kShift, GLFW_KEY_Z, "Ctrl+Shift+Z: Redo the last action."},
        {kCtrl, GLFW_KEY_Z, "Ctrl+Z:       Undo the last action."},
        {kCtrl, GLFW_KEY_Y, "Ctrl+Y:       Undo the last action."},
        {kCtrl | kShift, GLFW_KEY_Y, "Ctrl+Y:       Undo the last action."},
        {0, GLFW_KEY_DELETE, "Delete:       Deletes the current selection."},
        {kCtrl | kAlt | kShift, GLFW_KEY_DELETE, "Delete:       Deletes the current selection."},
        {kCtrl | kAlt, GLFW_KEY_S, "Ctrl+S:       Save the current area being played / edited."},
        {kCtrl, GLFW_KEY_2,
         "Ctrl+2:       Sets the engine into paused mode. (if you want the pause screen press ESC)"},
        {0, GLFW_KEY_A, nullptr},
        {kShift, GLFW_KEY_Z, nullptr},
        {kCtrl, GLFW_KEY_Q, nullptr},
    };
    for (const Case& c : cases) {
        // The lookup alone is tested here: no action runs, so Delete, Save and the rest can be
        // tried without side effects.
        const editor::Shortcut* found = editor::matchShortcut(ed(), KeyEvent{c.mods, c.key});
        if (!c.help) {
            EXPECT_EQ(found, nullptr) << c.mods << " " << c.key;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.mods << " " << c.key;
        EXPECT_STREQ(found->help, c.help);
    }
}

TEST_F(EditorShortcuts, CtrlZAndCtrlYUndoCtrlShiftZRedoesNothingWhileTheGuiHasTheKeyboard) {
    make("a");
    make("b");
    press(GLFW_KEY_A, kCtrl);  // select all
    EXPECT_EQ(ed().selectionCount(), 2u);
    press(GLFW_KEY_A, kCtrl | kShift);  // deselect all
    EXPECT_TRUE(ed().isSelectionEmpty());

    // Two records are on the stack, select all and deselect all. Ctrl+Z takes back the second (2
    // selected), Ctrl+Y the first (0 selected), and Ctrl+Shift+Z redoes the first (2 selected).
    press(GLFW_KEY_Z, kCtrl);
    EXPECT_EQ(ed().selectionCount(), 2u);
    press(GLFW_KEY_Y, kCtrl);  // undoes the select-all as well, not a redo
    EXPECT_TRUE(ed().isSelectionEmpty());
    press(GLFW_KEY_Z, kCtrl | kShift);
    EXPECT_EQ(ed().selectionCount(), 2u);

    // Had the key been handled, the select-all would have been undone and the count would be 0.
    press(GLFW_KEY_Z, kCtrl, true);
    EXPECT_EQ(ed().selectionCount(), 2u) << "the key belongs to a text field";
}

// Deselecting is recorded when it changes something. The history is cleared after the first call,
// so canUndo then speaks for the second call alone, which finds an empty selection.
TEST_F(EditorShortcuts, SelectAllTakesOnlyRootsAndKeepsTheSelectionDeselectAllOfNothingRecordsNothing) {
    Entity* a = make("a");
    a->addChild("child");
    Entity* b = make("b");
    ed().select(b);
    editor::actionDeselectAll(ed(), game.engine());
    editor::clearUndoRedo();
    editor::actionDeselectAll(ed(), game.engine());
    EXPECT_FALSE(editor::canUndo());

    ed().select(b);
    editor::actionSelectAll(ed(), game.engine());
    // B was selected beforehand and A has a child. A count of 2 shows that B was not added twice
    // and that the child was left out.
    EXPECT_EQ(ed().selectionCount(), 2u);
    EXPECT_TRUE(ed().isSelected(a));
    EXPECT_TRUE(ed().isSelected(b));
}

// Covers both answers in turn: after Cancel the selection, the entities and the history are as
// before; after the agreement both entities go in one step.
TEST_F(EditorShortcuts, DeleteAsksFirstAndCancelKeepsEverything) {
    Entity* a = make("a");
    Entity* b = make("b");
    ed().select(a);
    ed().select(b);

    g_script.confirmAnswer = false;
    press(GLFW_KEY_DELETE, 0);
    EXPECT_EQ(g_script.confirmCalls, 1);
    EXPECT_EQ(g_script.confirmTitle, "Delete Selected Entities");
    EXPECT_EQ(g_script.confirmText, "Are you sure?\n\nThis deletes the 2 selected entities.");
    EXPECT_EQ(ed().selectionCount(), 2u);
    EXPECT_FALSE(a->isDeleted());
    EXPECT_FALSE(editor::canUndo());

    g_script.confirmAnswer = true;
    // Shift is an extra modifier, so this still matches the plain Delete entry.
    press(GLFW_KEY_DELETE, kShift);
    EXPECT_TRUE(ed().isSelectionEmpty());
    EXPECT_EQ(editor::getUndoStack().size(), 1u) << "one action for the whole selection";
    flush();
    EXPECT_TRUE(roots().empty());

    // One undo brings back both entities. They are looked up by name, since the old pointers must
    // not be used after the flush.
    press(GLFW_KEY_Z, kCtrl);
    EXPECT_NE(findRoot("a"), nullptr);
    EXPECT_NE(findRoot("b"), nullptr);

    ed().clearSelection();
    // The counter is reset because the two questions above have already raised it.
    g_script.confirmCalls = 0;
    press(GLFW_KEY_DELETE, 0);
    EXPECT_EQ(g_script.confirmCalls, 0) << "no question for an empty selection";
}

// The question names what the delete takes away: the entity (and how many
// children go with it) when one is selected, how many when several are.
// Materials are never deleted, so a selection of materials only asks nothing.
TEST_F(EditorShortcuts, TheDeleteQuestionNamesWhatItDeletes) {
    struct Case {
        const char* what;
        std::vector<std::string> names;  // roots to select
        int children;                     // children of the first
        bool withMaterial;
        const char* text;                 // null: no question
    };
    const Case cases[] = {
        {"one entity", {"HealthPickup"}, 0, false, "Are you sure?\n\nThis deletes \"HealthPickup\"."},
        {"one with a child", {"Lamp"}, 1, false, "Are you sure?\n\nThis deletes \"Lamp\" and its child."},
        {"one with children", {"Billboard"}, 3, false,
         "Are you sure?\n\nThis deletes \"Billboard\" and its 3 children."},
        {"one and a material", {"Door"}, 0, true, "Are you sure?\n\nThis deletes \"Door\"."},
        {"several", {"a", "b", "c"}, 0, false, "Are you sure?\n\nThis deletes the 3 selected entities."},
        {"several, one with children", {"a", "b"}, 2, false,
         "Are you sure?\n\nThis deletes the 2 selected entities and their children."},
        {"a material only", {}, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ed().clearSelection();
        for (const std::string& name : c.names) ed().select(make(name));
        // The children go to the first selected entity. In the row with only a material the count
        // is 0, so front() is not called on an empty list.
        for (int i = 0; i < c.children; ++i) ed().selection.items.front().entity()->addChild("Part");
        // The material is added after the entities, so the first item above is an entity.
        if (c.withMaterial) ed().selectMaterial({});
        // Resetting the script sets the counters to 0 and the answer to Cancel, so the key press
        // asks its question but deletes nothing.
        g_script = Script{};
        press(GLFW_KEY_DELETE, 0);
        if (!c.text) {
            EXPECT_EQ(g_script.confirmCalls, 0);
        } else {
            EXPECT_EQ(g_script.confirmCalls, 1);
            EXPECT_EQ(g_script.confirmTitle, "Delete Selected Entities");
            EXPECT_EQ(g_script.confirmText, c.text);
        }
        // The question was cancelled, so the entities of this row are still there and have to be
        // removed before the next row.
        for (Entity* e : roots()) e->deleteSelf();
        flush();
    }
}

// The paste goes to the world position of the cursor and keeps the depth of the original: A at (1,
// 2, 5) with the cursor at (7, -2) gives (7, -2, 5).
TEST_F(EditorShortcuts, CopyAndPasteOneAndTwoEntities) {
    Entity* a = make("alpha", 1.0f, 2.0f, 5.0f);
    Entity* b = make("beta", 3.0f, 4.0f);
    editor::Editor::cursorWorld = glm::vec2(7.0f, -2.0f);

    // One entity: the pasted entity is read from it.
    ed().select(a);
    press(GLFW_KEY_C, kCtrl);
    EXPECT_EQ(g_script.clipboard.front(), '[');
    EXPECT_NE(g_script.clipboard.find("\n  "), std::string::npos) << "pretty text, step 2";
    press(GLFW_KEY_V, kCtrl);
    EXPECT_TRUE(ed().isSelectionEmpty()) << "paste deselects, and does not select what it made";
    EXPECT_EQ(editor::getUndoStack().size(), 2u) << "the deselection and the paste are recorded";
    EXPECT_EQ(findRoot("Pasted Entity"), nullptr) << "read from the copy, named after the original";
    // The original is still in the area, so two matches are expected. The test is for a name that
    // begins with alpha, and the copy is then the one that is not A.
    std::vector<Entity*> alphas;
    for (Entity* e : roots())
        if (e->name().rfind("alpha", 0) == 0) alphas.push_back(e);
    ASSERT_EQ(alphas.size(), 2u);
    Entity* pasted = alphas[0] == a ? alphas[1] : alphas[0];
    EXPECT_EQ(pasted->transform().localPosition(), glm::vec3(7.0f, -2.0f, 5.0f));

    // Two entities: one "Pasted Entity" with two children.
    ed().select(a);
    // The paste above emptied the selection, so both entities are selected anew here.
    ed().select(b);
    press(GLFW_KEY_C, kCtrl);
    press(GLFW_KEY_V, kCtrl);
    Entity* group = findRoot("Pasted Entity");
    ASSERT_NE(group, nullptr);
    std::vector<std::string> childNames;
    // Children are linked into the same active list as roots, so the group's children are found by
    // their parent. roots() would leave them out.
    for (Entity* e = area->activeEntities.head(); e; e = e->next())
        if (e->parent() == group) childNames.push_back(e->name());
    EXPECT_EQ(childNames.size(), 2u);
    EXPECT_EQ(group->transform().localPosition().x, 7.0f);

    // Undo takes the paste away, redo brings it back as it was.
    const EntityHandle pastedGroup(group);
    editor::undo();
    // A handle is used because the undo destroys the group: the handle then yields null, where a
    // raw pointer would dangle.
    EXPECT_EQ(pastedGroup.get(), nullptr);
    flush();
    editor::redo();
    // The same handle finds the group again, so later records that refer to the entity can still
    // reach it after a redo.
    ASSERT_NE(pastedGroup.get(), nullptr);
    EXPECT_EQ(pastedGroup.get()->children().size(), 2u);
    EXPECT_EQ(pastedGroup.get()->transform().localPosition().x, 7.0f);
}

// The rows are no text at all, an empty array, an object outside an array, text that is not JSON,
// an array of numbers, and empty text. The one entity made beforehand must remain the only root
// after each.
TEST_F(EditorShortcuts, PastingAnythingButEntityObjectsCreatesNothing) {
    struct Case {
        bool hasText;
        const char* text;
    };
    const Case cases[] = {
        {false, ""}, {true, "[]"}, {true, "{\"name\": \"x\"}"}, {true, "not json"}, {true, "[1, 2]"}, {true, ""},
    };
    make("keep");
    for (const Case& c : cases) {
        g_script.clipboardHasText = c.hasText;
        g_script.clipboard = c.text;
        editor::actionPaste(ed(), game.engine());
        EXPECT_EQ(roots().size(), 1u) << c.text;
    }

    // No active area: nothing is created anywhere.
    g_script.clipboardHasText = true;
    g_script.clipboard = "[{\"name\": \"x\"}]";
    // The clipboard now holds a valid entity, so the missing area is the one reason left for
    // creating nothing. The fixture's area still exists and can be counted.
    game.engine().setArea(nullptr);
    editor::actionPaste(ed(), game.engine());
    EXPECT_EQ(roots().size(), 1u);
}

TEST_F(EditorShortcuts, SaveAreaAppendsTheExtensionOnceAndCancelWritesNothing) {
    // The paths in this test are relative, so the files land in a temporary directory.
    TempWorkingDirectory dir;
    make("saved");
    LogCapture log;

    // Cancel still records the request, which lets the title, filter, folder and suffix be checked
    // without writing a file.
    g_script.dialogAnswer = false;
    press(GLFW_KEY_S, kCtrl);
    EXPECT_EQ(g_script.dialogTitle, "Save Area");
    EXPECT_EQ(g_script.dialogFilter, "Area");
    EXPECT_EQ(g_script.dialogFolder, "assets/areas");
    EXPECT_EQ(g_script.dialogSuffix, ".area.json");

    g_script.dialogAnswer = true;
    // The name has no extension and gets it added: level3 becomes level3.area.json. The next path
    // already ends with it and stays as it is.
    g_script.dialogPath = "level3";
    press(GLFW_KEY_S, kCtrl);
    EXPECT_NE(readTextFile("level3.area.json").find("saved"), std::string::npos);
    EXPECT_TRUE(log.contains("Saved Area To [level3.area.json]"));

    g_script.dialogPath = "other.area.json";
    press(GLFW_KEY_S, kCtrl);
    EXPECT_NE(readTextFile("other.area.json").find("saved"), std::string::npos);
    EXPECT_TRUE(log.contains("Saved Area To [other.area.json]"));

    // A folder that does not exist: the failure is reported, not a success.
    log.clear();
    g_script.dialogPath = "missing/folder/x";
    press(GLFW_KEY_S, kCtrl);
    EXPECT_FALSE(log.contains("Saved Area To"));
    // The errors were not cleared since the test began, so a size of 1 also shows that the two
    // saves before reported none. The message names the path with the suffix added.
    ASSERT_EQ(g_script.errors.size(), 1u) << "the user is told";
    EXPECT_EQ(g_script.errors[0], "Could not save the Area to [missing/folder/x.area.json]: No such file or directory.");
}

// The file is saved before the second entity is made, so after opening it the first must be there
// and the second gone.
TEST_F(EditorShortcuts, OpenAreaReplacesTheEntitiesAndResetsSelectionAndHistory) {
    TempWorkingDirectory dir;
    make("first");
    ASSERT_TRUE(area->save("one.area.json"));
    Entity* later = make("later");
    ed().select(later);
    editor::actionSelectAll(ed(), game.engine());
    // Makes sure that there is a history to lose, so the check after opening means something.
    ASSERT_TRUE(editor::canUndo());

    g_script.dialogAnswer = false;
    press(GLFW_KEY_O, kCtrl);
    EXPECT_EQ(g_script.dialogTitle, "Select an Area");
    EXPECT_NE(findRoot("later"), nullptr) << "cancel changes nothing";

    g_script.dialogAnswer = true;
    g_script.dialogPath = "one.area.json";
    // The scripted answer about unsaved edits is false here and would stop the open. It goes
    // through, so making entities with the fixture and selecting them do not count as edits.
    press(GLFW_KEY_O, kCtrl);
    // The checks come after a step because opening an area is complete only once the engine has
    // run.
    game.step();
    // The area object is reused with new contents, so the engine, the editor and the fixture all
    // still point to the same one.
    EXPECT_EQ(game.engine().getArea(), area);
    EXPECT_EQ(ed().editedArea, area);
    EXPECT_TRUE(ed().isSelectionEmpty());
    EXPECT_FALSE(editor::canUndo());
    EXPECT_EQ(findRoot("later"), nullptr);
    EXPECT_NE(findRoot("first"), nullptr);
}

// Opening another area replaces the edited one whole: a switched-off entity
// of the old area is neither kept nor written into the other area's file.
TEST_F(EditorShortcuts, OpenAreaLeavesNothingOfTheOldAreaBehind) {
    TempWorkingDirectory dir;
    writeTextFile("other.area.json", R"({"entities": [{"name": "Resident"}]})");
    make("Visitor");
    Entity* sleeper = make("Sleeper");
    sleeper->addChild("Kid");
    // This moves the entity out of the active list, where a clean-up that looks only at active
    // entities would miss it.
    sleeper->setActive(false);

    g_script.dialogAnswer = true;
    g_script.dialogPath = "other.area.json";
    press(GLFW_KEY_O, kCtrl);
    game.step();
    // Both lists are walked directly, because findRoot sees active roots only and would report
    // neither a sleeping entity nor a child.
    for (const EntityList* list : {&area->activeEntities, &area->inactiveEntities})
        for (const Entity* e = list->head(); e; e = e->next())
            EXPECT_EQ(e->name(), "Resident") << "left over from the old area";
    EXPECT_NE(findRoot("Resident"), nullptr);

    g_script.dialogPath = "other.area.json";
    // Saving over the opened file checks the second way in which old entities could leak: into the
    // text of the other area.
    press(GLFW_KEY_S, kCtrl);
    const std::string saved = readTextFile("other.area.json");
    EXPECT_NE(saved.find("Resident"), std::string::npos);
    EXPECT_EQ(saved.find("Sleeper"), std::string::npos);
    EXPECT_EQ(saved.find("Visitor"), std::string::npos);
}

// Toggle Active, save, open the file again: the entity is back, switched off,
// and a second save keeps it.
TEST_F(EditorShortcuts, AnEntitySwitchedOffInTheEditorSurvivesSaveAndOpen) {
    TempWorkingDirectory dir;
    Entity* lamp = make("Lamp", 3.0f, 2.0f);
    lamp->addComponent<SpriteComponent>();
    lamp->addChild("Bulb");
    make("Floor");
    lamp->setActive(false);  // what "Toggle Active" does

    g_script.dialogAnswer = true;
    g_script.dialogPath = "level.area.json";
    press(GLFW_KEY_S, kCtrl);
    // The text of the first save is kept, so the save after reopening can be compared with it.
    const std::string first = readTextFile("level.area.json");
    // Moved after the save: what comes back is what the file holds.
    lamp->transform().setPosition(glm::vec3(9.0f, 9.0f, 0.0f));
    press(GLFW_KEY_O, kCtrl);
    game.step();

    Entity* back = nullptr;
    int lamps = 0;
    // The search goes through the inactive list, since findRoot would not see the lamp. Other
    // names are skipped, and counting the matches catches a lamp that was loaded twice.
    for (Entity* e = area->inactiveEntities.head(); e; e = e->next()) {
        if (e->name() != "Lamp") continue;
        back = e;
        ++lamps;
    }
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(lamps, 1);
    EXPECT_FALSE(back->isActive());
    EXPECT_TRUE(back->hasComponent<SpriteComponent>());
    // The position is the one from before the save, not (9, 9), so the entity comes from the file
    // and is not the old one left in place.
    EXPECT_EQ(back->transform().localPosition(), glm::vec3(3.0f, 2.0f, 0.0f));
    ASSERT_EQ(back->children().size(), 1u);
    EXPECT_EQ(back->children()[0]->name(), "Bulb");

    press(GLFW_KEY_S, kCtrl);
    // Equal text shows that saving, opening and saving again loses and adds nothing.
    EXPECT_EQ(readTextFile("level.area.json"), first);
}

// Each save offers the file saved to last, not the one the level was opened
// from: a designer who saved a copy and goes on editing saves into the copy.
TEST_F(EditorShortcuts, TheNextSaveOffersTheFileLastSavedTo) {
    TempWorkingDirectory dir;
    // The folder has to exist before the test saves into it, because a save into a missing folder
    // fails.
    std::filesystem::create_directories("assets/areas/copies");
    const std::string original = R"({"entities": [{"name": "Original"}]})";
    writeTextFile("assets/areas/level.area.json", original);
    ASSERT_TRUE(area->load("assets/areas/level.area.json"));
    game.step();

    struct Case {
        const char* chosen;
        const char* offeredFolder;
        const char* offeredName;
    };
    // Each row is offered what the row before it chose: the first gets the file the level was
    // loaded from, the second gets first.area.json, the third gets second.area.json.
    const Case cases[] = {
        {"assets/areas/copies/first", "assets/areas", "level.area.json"},
        {"assets/areas/copies/second.area.json", "assets/areas/copies", "first.area.json"},
        {"assets/areas/level.area.json", "assets/areas/copies", "second.area.json"},
    };
    g_script.dialogAnswer = true;
    int edits = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // The name is new in each round, so finding it in the saved file proves that this round's
        // save wrote it.
        const std::string edited = "Edit " + std::to_string(++edits);
        make(edited);
        g_script.dialogPath = c.chosen;
        press(GLFW_KEY_S, kCtrl);
        EXPECT_EQ(g_script.dialogFolder, c.offeredFolder);
        EXPECT_EQ(g_script.dialogName, c.offeredName);
        // The first row gives no extension, so the expected path is worked out by the editor's own
        // rule; the other two come back unchanged.
        const std::string saved = editor::withSuffix(c.chosen, ".area.json");
        EXPECT_EQ(area->path(), saved);
        EXPECT_NE(readTextFile(saved).find(edited), std::string::npos);
        // The last row saves over the original on purpose, so the comparison is left out there.
        if (saved != "assets/areas/level.area.json") {
            EXPECT_EQ(readTextFile("assets/areas/level.area.json"), original) << "the original is left alone";
        }
    }
    // A cancelled save is enough to read the offer that follows the last row.
    g_script.dialogAnswer = false;
    press(GLFW_KEY_S, kCtrl);
    EXPECT_EQ(g_script.dialogFolder, "assets/areas");
    EXPECT_EQ(g_script.dialogName, "level.area.json");
}

// Opening another area drops what the level holds: with edits not saved
// since it was opened or saved, Ctrl+O asks first, naming the file; Cancel
// keeps the level and its edits. Without such edits it asks nothing.
TEST_F(EditorShortcuts, OpenAsksFirstOnlyWhenTheLevelHoldsUnsavedEdits) {
    TempWorkingDirectory dir;
    writeTextFile("one.area.json", R"({"entities": [{"name": "A"}, {"name": "B"}]})");
    writeTextFile("two.area.json", R"({"entities": [{"name": "Two"}]})");
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool asks;
        const char* named;
    };
    // The rows tell edits from changes that lose nothing. A new selection does not count. A delete
    // that was undone still does, although the entities are back. A save after the edit clears the
    // mark.
    const Case cases[] = {
        {"nothing edited", [] {}, false, nullptr},
        {"only the selection changed", [this] { press(GLFW_KEY_A, kCtrl); }, false, nullptr},
        {"an entity deleted", [this] {
             ed().select(findRoot("A"));
             press(GLFW_KEY_DELETE, 0);
         }, true, "[one.area.json]"},
        {"a delete undone", [this] {
             ed().select(findRoot("A"));
             press(GLFW_KEY_DELETE, 0);
             press(GLFW_KEY_Z, kCtrl);
         }, true, "[one.area.json]"},
        {"a paste", [this] {
             g_script.clipboard = R"([{"name": "Pasted"}])";
             press(GLFW_KEY_V, kCtrl);
         }, true, "[one.area.json]"},
        {"an edit, then a save", [this] {
             ed().select(findRoot("A"));
             press(GLFW_KEY_DELETE, 0);
             g_script.dialogAnswer = true;
             g_script.dialogPath = "saved.area.json";
             press(GLFW_KEY_S, kCtrl);
         }, false, nullptr},
    };
    // Lets the deletes in the rows go through; a cancelled delete would leave nothing unsaved.
    g_script.confirmAnswer = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts from the same file. It is loaded directly and not with Ctrl+O, so the
        // editor is then told which area it edits.
        ASSERT_TRUE(area->load("one.area.json"));
        editor::setEditedSpace(ed(), area);
        game.step();
        c.edit();
        // The script is set after the edit, because the last row's edit uses the save dialog and
        // leaves its own answer, path and call count behind.
        g_script.cautionCalls = 0;
        g_script.cautionAnswer = false;
        g_script.dialogCalls = 0;
        g_script.dialogAnswer = true;
        g_script.dialogPath = "two.area.json";
        press(GLFW_KEY_O, kCtrl);
        game.step();
        EXPECT_EQ(g_script.cautionCalls, c.asks ? 1 : 0);
        if (!c.asks) {
            EXPECT_NE(findRoot("Two"), nullptr) << "opened without a question";
            continue;
        }
        EXPECT_EQ(g_script.cautionTitle, "Unsaved Edits");
        EXPECT_NE(g_script.cautionText.find(c.named), std::string::npos) << g_script.cautionText;
        EXPECT_EQ(g_script.cautionLabel, "Open Without Saving");
        // The question comes before the file dialog, so a refusal ends the action before a path is
        // chosen.
        EXPECT_EQ(g_script.dialogCalls, 0) << "Cancel: no file is asked for";
        EXPECT_EQ(findRoot("Two"), nullptr);
        // Refusing must not clear the mark, or the second Ctrl+O would open the file without
        // asking.
        EXPECT_TRUE(area->unsavedEdits());

        g_script.cautionAnswer = true;
        press(GLFW_KEY_O, kCtrl);
        game.step();
        EXPECT_NE(findRoot("Two"), nullptr) << "opened once the edits may go";
        EXPECT_FALSE(area->unsavedEdits());
    }
}

// Without a selection the action ends before the dialog. With one, the chosen name gets the prefab
// suffix: crate becomes crate.prefab.json.
TEST_F(EditorShortcuts, MakePrefabWritesTheChosenFileAndNeedsAnEntity) {
    TempWorkingDirectory dir;
    Entity* a = make("crate", 1.0f, 1.0f);

    press(GLFW_KEY_P, kCtrl);
    EXPECT_EQ(g_script.dialogCalls, 0) << "nothing selected";

    ed().select(a);
    g_script.dialogAnswer = true;
    g_script.dialogPath = "crate";
    press(GLFW_KEY_P, kCtrl);
    EXPECT_EQ(g_script.dialogTitle, "Save Prefab");
    EXPECT_EQ(g_script.dialogFilter, "Prefab");
    EXPECT_EQ(g_script.dialogFolder, "assets/prefabs");
    EXPECT_EQ(g_script.dialogSuffix, ".prefab.json");
    EXPECT_NE(readTextFile("crate.prefab.json").find("crate"), std::string::npos);
}

// No step runs between the presses, so what is checked is the requested mode and not a completed
// switch. The order 2, 3, 1 makes each later press ask for a different mode than the one before.
TEST_F(EditorShortcuts, ModeKeysSetThePendingMode) {
    press(GLFW_KEY_2, kCtrl);
    EXPECT_EQ(game.engine().getPendingMode(), MODE_PAUSED);
    press(GLFW_KEY_3, kCtrl);
    EXPECT_EQ(game.engine().getPendingMode(), MODE_PLAYING);
    press(GLFW_KEY_1, kCtrl);
    EXPECT_EQ(game.engine().getPendingMode(), MODE_EDITOR);
}

}  // namespace
}  // namespace oska::test
