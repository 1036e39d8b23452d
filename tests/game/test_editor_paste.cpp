// Ctrl+C and Ctrl+V on groups of entities: the copies stand around the place
// pasted at as the originals stood around each other, a parent copied with
// its child brings that child once, references among the copies name the
// copies and references to entities outside them keep their targets, a path
// that names nothing in another level is said once as a warning, and the
// paste is one step that undo takes away whole and redo brings back as it was.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/input/oska_event.h"
#include "game/behaviors/ks_door_button.h"
#include "game/editor/oska_editor_state.h"
#include "game/editor/oska_editor_unsaved.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

std::string g_clipboard;
std::string g_openPath;

class EditorPaste : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        g_clipboard.clear();
        editor::EditorServices& services = editor::editorServices();
        services.getClipboard = []() -> const char* { return g_clipboard.empty() ? nullptr : g_clipboard.c_str(); };
        services.setClipboard = [](const char* text) { g_clipboard = text ? text : ""; };
        services.openFile = [](const editor::FileDialogRequest&, editor::FileChosenFn chosen) { chosen(g_openPath); };
        services.caution = [](const char*, const char*, const char*, editor::AnswerFn answer) { answer(true); };
        ed().shortcuts.clear();
        editor::registerShortcuts(ed());
    }
    void TearDown() override {
        editor::resetEditorServices();
        EditorFixture::TearDown();
    }

    void press(int key) {
        Event event(EVENT_KEY_PRESS);
        event.key = KeyEvent{MOD_CONTROL, key};
        editor::routeEvent(event, false, false);
    }
    void copy(const std::vector<Entity*>& entities) {
        ed().clearSelection();
        for (Entity* e : entities) ed().select(e);
        press(GLFW_KEY_C);
    }
    // Ctrl+V with the pointer over that place; the root it made.
    Entity* pasteAt(glm::vec2 place) {
        editor::Editor::cursorWorld = place;
        std::vector<Entity*> before = roots();
        press(GLFW_KEY_V);
        for (Entity* root : roots())
            if (std::find(before.begin(), before.end(), root) == before.end()) return root;
        return nullptr;
    }
    std::vector<Entity*> roots() {
        std::vector<Entity*> out;
        for (const EntityList* list : {&area->activeEntities, &area->inactiveEntities})
            for (Entity* e = list->head(); e; e = e->next())
                if (!e->isDeleted() && !e->parent()) out.push_back(e);
        return out;
    }
    Entity* at(const std::string& path) { return EntityRef::findPath(*area, path); }
    Entity* door(Entity* button) { return button->get<game::DoorButton>()->door().get(*area); }
    Entity* mask(Entity* e) { return e->getComponent<SpriteComponent>()->entity_mask.get(*area); }
    glm::vec2 world(const Entity* e) { return glm::vec2(e->transform().worldPosition()); }

    // A door with its button and a lamp masked by it; a sign masked by a
    // gate; a moved room holding a door and its button.
    void buildLevel() {
        Entity* doorEntity = make("Door", 100.0f, 20.0f);
        doorEntity->addComponent<SpriteComponent>();
        make("Door Button", 104.0f, 20.0f)->add<game::DoorButton>()->door().set(doorEntity);
        make("Lamp", 96.0f, 20.0f)->addComponent<SpriteComponent>()->entity_mask.set(doorEntity);
        Entity* gate = make("Gate");
        gate->addComponent<SpriteComponent>();
        make("Sign", 98.0f, 22.0f)->addComponent<SpriteComponent>()->entity_mask.set(gate);
        Entity* room = make("Room", 400.0f, 0.0f);
        Entity* inner = room->addChild("Door");
        inner->transform().setPosition({1.0f, 0.0f, 0.0f});
        Entity* innerButton = room->addChild("Door Button");
        innerButton->transform().setPosition({3.0f, 0.0f, 0.0f});
        innerButton->add<game::DoorButton>()->door().set(inner);
    }
};

#define EXPECT_NEAR2(a, b)              \
    do {                                \
        EXPECT_NEAR((a).x, (b).x, 1e-3f); \
        EXPECT_NEAR((a).y, (b).y, 1e-3f); \
    } while (0)

// A door, its button and a lamp masked by the door, copied with a sign
// masked by a gate that is not copied.
TEST_F(EditorPaste, ReferencesAmongTheCopiesNameTheCopiesAndOthersKeepTheirTargets) {
    buildLevel();
    Entity* doorEntity = at("Door");
    Entity* button = at("Door Button");
    copy({doorEntity, button, at("Lamp"), at("Sign")});
    Entity* pasted = pasteAt({3.0f, 4.0f});
    ASSERT_NE(pasted, nullptr);
    ASSERT_EQ(pasted->children().size(), 4u);
    const std::string group = EntityRef::pathOf(pasted);
    Entity* doorCopy = at(group + "/Door");
    Entity* buttonCopy = at(group + "/Door Button");
    ASSERT_NE(doorCopy, nullptr);
    ASSERT_NE(buttonCopy, nullptr);
    EXPECT_EQ(door(buttonCopy), doorCopy) << "the pasted button opens the pasted door";
    EXPECT_EQ(mask(at(group + "/Lamp")), doorCopy) << "the pasted lamp is masked by the pasted door";
    EXPECT_EQ(mask(at(group + "/Sign")), at("Gate")) << "a reference out of the copy keeps its target";
    EXPECT_EQ(door(button), doorEntity) << "the original button opens the original door";
    EXPECT_EQ(buttonCopy->get<game::DoorButton>()->door().path(), group + "/Door") << "a save writes the copy";

    // The copies stand around the cursor as the originals stood around their centre.
    const glm::vec2 centre(99.5f, 20.5f);
    for (const char* name : {"Door", "Door Button", "Lamp", "Sign"})
        EXPECT_NEAR2(world(at(group + "/" + name)), world(at(name)) - centre + glm::vec2(3.0f, 4.0f));
}

TEST_F(EditorPaste, ChildrenOfAMovedParentPasteAroundTheCursorWithTheirReferences) {
    buildLevel();
    copy({at("Room/Door"), at("Room/Door Button")});
    Entity* pasted = pasteAt({-5.0f, 2.0f});
    ASSERT_NE(pasted, nullptr);
    const std::string group = EntityRef::pathOf(pasted);
    ASSERT_NE(at(group + "/Door"), nullptr);
    EXPECT_NEAR2(world(at(group + "/Door")), glm::vec2(-6.0f, 2.0f));
    EXPECT_NEAR2(world(at(group + "/Door Button")), glm::vec2(-4.0f, 2.0f));
    EXPECT_EQ(door(at(group + "/Door Button")), at(group + "/Door"));

    // One child alone stands at the cursor.
    copy({at("Room/Door Button")});
    Entity* single = pasteAt({7.0f, 1.0f});
    ASSERT_NE(single, nullptr);
    EXPECT_NEAR2(world(single), glm::vec2(7.0f, 1.0f));
    EXPECT_EQ(door(single), at("Room/Door")) << "its door was not copied: it keeps it";
}

TEST_F(EditorPaste, AParentCopiedWithItsOwnChildPastesThatChildOnce) {
    buildLevel();
    Entity* room = at("Room");
    copy({at("Room/Door"), room, at("Room/Door Button")});
    Entity* pasted = pasteAt({0.0f, 0.0f});
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->name(), "Room (1)") << "one entity copied: the room, with its children";
    std::vector<std::string> names;
    for (const Entity* child : pasted->children()) names.push_back(child->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Door", "Door Button"}));
    ASSERT_NE(at("Room (1)/Door Button"), nullptr);
    EXPECT_EQ(door(at("Room (1)/Door Button")), at("Room (1)/Door"));
    EXPECT_EQ(door(at("Room/Door Button")), at("Room/Door"));
}

// Undo takes the whole paste away; redo brings back the same copies, whose
// references name the same copies; the level counts as edited.
TEST_F(EditorPaste, ThePasteIsOneStepThatUndoTakesAwayAndRedoBringsBack) {
    buildLevel();
    editor::noteAreaSaved(*area, "level.area.json");
    copy({at("Door"), at("Door Button"), at("Sign")});
    const std::size_t steps = editor::getUndoStack().size();
    Entity* pasted = pasteAt({1.0f, 1.0f});
    ASSERT_NE(pasted, nullptr);
    EXPECT_TRUE(editor::hasUnsavedEdits(*area));
    const std::string group = EntityRef::pathOf(pasted);
    const EntityHandle doorCopy(at(group + "/Door"));
    const EntityHandle buttonCopy(at(group + "/Door Button"));
    const EntityHandle signCopy(at(group + "/Sign"));
    EXPECT_EQ(door(buttonCopy.get()), doorCopy.get());

    while (editor::getUndoStack().size() > steps) editor::undo();
    flush();
    EXPECT_EQ(EntityHandle(pasted).get(), nullptr);
    EXPECT_EQ(buttonCopy.get(), nullptr);
    EXPECT_EQ(roots().size(), 6u) << "the level as before the paste";

    while (editor::canRedo()) editor::redo();
    ASSERT_NE(buttonCopy.get(), nullptr);
    ASSERT_NE(doorCopy.get(), nullptr);
    EXPECT_EQ(door(buttonCopy.get()), doorCopy.get()) << "the same copies, the same references";
    EXPECT_EQ(mask(signCopy.get()), at("Gate"));
    EXPECT_EQ(door(at("Door Button")), at("Door"));
}

// Copied in one level, pasted into another (Ctrl+O) that has a gate but no
// door: the sign finds that level's gate, the button's door names nothing,
// said once as a warning; undo and redo say nothing more.
TEST_F(EditorPaste, IntoAnotherLevelAPathNamingNothingIsKeptAndSaidOnceAsAWarning) {
    const std::string other =
        (std::filesystem::temp_directory_path() / ("oska-paste-" + std::to_string(::getpid()) + ".area.json")).string();
    writeTextFile(other, R"({"entities": [{"name": "Gate", "components": {"Sprite": {}}}]})");
    buildLevel();
    copy({at("Door Button"), at("Sign")});
    g_openPath = other;
    press(GLFW_KEY_O);
    game.step();
    ASSERT_EQ(at("Door"), nullptr);
    ASSERT_NE(at("Gate"), nullptr);

    LogCapture log;
    Entity* pasted = pasteAt({0.0f, 0.0f});
    ASSERT_NE(pasted, nullptr);
    const std::string group = EntityRef::pathOf(pasted);
    Entity* buttonCopy = at(group + "/Door Button");
    ASSERT_NE(buttonCopy, nullptr);
    EXPECT_EQ(door(buttonCopy), nullptr);
    EXPECT_EQ(buttonCopy->get<game::DoorButton>()->door().path(), "Door") << "the path is kept";
    EXPECT_EQ(mask(at(group + "/Sign")), at("Gate"));
    editor::undo();
    flush();
    editor::redo();
    game.step();
    EXPECT_EQ(log.errorLines(), std::vector<std::string>{});
    const std::vector<std::string> said = mistakeLines(log);
    EXPECT_EQ(linesWith(said, {"\"Door\""}), 1u) << joinedLines(said);
    EXPECT_EQ(said.size(), 1u) << joinedLines(said);
    std::filesystem::remove(other);
}

}  // namespace
}  // namespace oska::test
